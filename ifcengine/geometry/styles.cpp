/*
 * Finds the colour of a representation item or a product as a packed 32-bit RGBA value. itemColor
 * follows the styled items that point at an item, and materialColor follows the material
 * associations of the product and then of its types. Both end in styledItemColor, which walks
 * presentation style assignments down to the first surface style that has a shading or rendering
 * colour. Each search returns the first colour it finds, and depth counters bound the nesting of
 * style assignments and material definitions.
 */
#include "ifcengine/geometry/styles.h"

#include <algorithm>
#include <cmath>

namespace ifcengine::geometry {
namespace {

std::optional<std::uint32_t> surfaceStyleColor(BuildContext& ctx, InstanceRef surface_style) {
  for (InstanceRef element : ctx.refs(surface_style, "Styles")) {
    const std::string name = upperCase(ctx.entity(element));
    // Only shading and rendering elements carry a surface colour; other elements are skipped, and
    // the first one that has a colour wins.
    if (name != "IFCSURFACESTYLESHADING" && name != "IFCSURFACESTYLERENDERING") continue;
    const InstanceRef colour = ctx.ref(element, "SurfaceColour");
    if (!colour) continue;
    // A missing transparency reads as 0, which gives an opaque colour.
    return packColor(ctx.real(colour, "Red"), ctx.real(colour, "Green"), ctx.real(colour, "Blue"),
                     ctx.real(element, "Transparency", 0.0));
  }
  return std::nullopt;
}

// Assignments nest one level in real files; a file whose assignment lists itself (or a longer
// cycle) would recurse without end, so the nesting is bounded.
constexpr int kMaxStyleNesting = 8;

std::optional<std::uint32_t> styleColor(BuildContext& ctx, InstanceRef style, int depth) {
  if (depth > kMaxStyleNesting) return std::nullopt;
  const std::string name = upperCase(ctx.entity(style));
  if (name == "IFCSURFACESTYLE") return surfaceStyleColor(ctx, style);
  if (name == "IFCPRESENTATIONSTYLEASSIGNMENT") {
    for (InstanceRef inner : ctx.refs(style, "Styles"))
      if (auto c = styleColor(ctx, inner, depth + 1)) return c;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> styledItemColor(BuildContext& ctx, InstanceRef styled_item) {
  for (InstanceRef style : ctx.refs(styled_item, "Styles"))
    if (auto c = styleColor(ctx, style, 0)) return c;
  return std::nullopt;
}

std::optional<std::uint32_t> materialDefinitionColor(BuildContext& ctx, InstanceRef material, int depth);

std::optional<std::uint32_t> firstOf(BuildContext& ctx, const std::vector<InstanceRef>& parts, std::string_view attr,
                                     int depth) {
  for (InstanceRef part : parts)
    if (auto c = materialDefinitionColor(ctx, attr.empty() ? part : ctx.ref(part, attr), depth + 1)) return c;
  return std::nullopt;
}

std::optional<std::uint32_t> materialDefinitionColor(BuildContext& ctx, InstanceRef material, int depth) {
  // The depth bound caps chains of usages, sets and parts, with each step adding at least one.
  if (!material || depth > 8) return std::nullopt;
  const std::string name = upperCase(ctx.entity(material));
  if (name == "IFCMATERIAL") {
    // A material's colour comes from the representations that refer to it, then their
    // representations, then any styled items among their items.
    for (InstanceRef rep : ctx.model().inverse(material, "HasRepresentation"))
      for (InstanceRef r : ctx.refs(rep, "Representations"))
        for (InstanceRef item : ctx.refs(r, "Items"))
          if (upperCase(ctx.entity(item)) == "IFCSTYLEDITEM")
            if (auto c = styledItemColor(ctx, item)) return c;
    return std::nullopt;
  }
  // A usage has no colour of its own and defers to the set it uses.
  if (name == "IFCMATERIALLAYERSETUSAGE") return materialDefinitionColor(ctx, ctx.ref(material, "ForLayerSet"), depth + 1);
  if (name == "IFCMATERIALPROFILESETUSAGE" || name == "IFCMATERIALPROFILESETUSAGETAPERING")
    return materialDefinitionColor(ctx, ctx.ref(material, "ForProfileSet"), depth + 1);
  if (name == "IFCMATERIALLAYERSET") return firstOf(ctx, ctx.refs(material, "MaterialLayers"), "Material", depth);
  if (name == "IFCMATERIALPROFILESET") return firstOf(ctx, ctx.refs(material, "MaterialProfiles"), "Material", depth);
  if (name == "IFCMATERIALCONSTITUENTSET")
    return firstOf(ctx, ctx.refs(material, "MaterialConstituents"), "Material", depth);
  if (name == "IFCMATERIALLIST") return firstOf(ctx, ctx.refs(material, "Materials"), "", depth);
  if (name == "IFCMATERIALLAYER" || name == "IFCMATERIALPROFILE" || name == "IFCMATERIALCONSTITUENT")
    return materialDefinitionColor(ctx, ctx.ref(material, "Material"), depth + 1);
  return std::nullopt;
}

std::optional<std::uint32_t> associatedMaterialColor(BuildContext& ctx, InstanceRef object) {
  for (InstanceRef rel : ctx.model().inverse(object, "HasAssociations"))
    if (upperCase(ctx.entity(rel)) == "IFCRELASSOCIATESMATERIAL")
      if (auto c = materialDefinitionColor(ctx, ctx.ref(rel, "RelatingMaterial"), 0)) return c;
  return std::nullopt;
}

}  // namespace

std::uint32_t packColor(double r, double g, double b, double transparency) {
  auto byte = [](double v) {
    if (!std::isfinite(v)) v = 0.0;
    return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
  };
  // Red, green and blue fill the high bytes and opacity the lowest: 1, 0.5, 0 with transparency
  // 0.25 give bytes 255, 128, 0 and 191; non-finite channels become 0.
  return byte(r) << 24 | byte(g) << 16 | byte(b) << 8 | byte(1.0 - transparency);
}

std::optional<std::uint32_t> itemColor(BuildContext& ctx, InstanceRef item) {
  for (InstanceRef styled : ctx.model().inverse(item, "StyledByItem"))
    if (auto c = styledItemColor(ctx, styled)) return c;
  return std::nullopt;
}

std::optional<std::uint32_t> materialColor(BuildContext& ctx, InstanceRef product) {
  // A material associated with the product itself wins over the material of its type.
  if (auto c = associatedMaterialColor(ctx, product)) return c;
  // The type's material: IsTypedBy (IFC4) or IfcRelDefinesByType among IsDefinedBy (IFC2X3).
  std::vector<InstanceRef> rels = ctx.model().inverse(product, "IsTypedBy");
  // Both kinds of relationship are tried, with the IsTypedBy ones first.
  for (InstanceRef rel : ctx.model().inverse(product, "IsDefinedBy"))
    if (upperCase(ctx.entity(rel)) == "IFCRELDEFINESBYTYPE") rels.push_back(rel);
  for (InstanceRef rel : rels)
    if (auto c = associatedMaterialColor(ctx, ctx.ref(rel, "RelatingType"))) return c;
  return std::nullopt;
}

}  // namespace ifcengine::geometry
