#include "ifcengine/geometry/product_shape.h"

#include <algorithm>
#include <array>

#include "ifcengine/geometry/boolean_hooks.h"
#include "ifcengine/geometry/placement.h"
#include "ifcengine/geometry/styles.h"
#include "ifcengine/mesh/mesh_ops.h"

namespace ifcengine::geometry {
namespace {

// Identifiers of representations that are not the product's solid shape, whatever their context.
bool isExcludedIdentifier(const std::string& upper_id) {
  static const std::array<std::string_view, 7> kExcluded{"AXIS",    "FOOTPRINT", "BOX",      "ANNOTATION",
                                                         "PROFILE", "PLAN",      "CLEARANCE"};
  return std::find(kExcluded.begin(), kExcluded.end(), upper_id) != kExcluded.end();
}

// Representation types that hold only 2D or curve geometry: nothing to draw as a body, even under
// the identifier Body.
bool isFlatType(const std::string& upper_type) {
  static const std::array<std::string_view, 7> kFlat{"CURVE2D", "GEOMETRICCURVESET", "ANNOTATION2D", "CURVE",
                                                     "CURVE3D", "POINT",             "POINTCLOUD"};
  return std::find(kFlat.begin(), kFlat.end(), upper_type) != kFlat.end();
}

// A context is a model (3D) context when its own ContextType, or the first one given up its
// ParentContext chain, is Model (Design in IFC2x files). A subcontext's ContextType is derived
// from its parent ('*') or absent; a root context without one counts as model unless it is 2D.
bool isModelContext(BuildContext& ctx, InstanceRef context) {
  for (int depth = 0; context && depth < 8; ++depth) {
    const std::string type = upperCase(ctx.text(context, "ContextType"));
    if (!type.empty()) return type == "MODEL" || type == "DESIGN";
    const InstanceRef parent = ctx.ref(context, "ParentContext");
    if (!parent) {
      const Value dimension = ctx.attr(context, "CoordinateSpaceDimension");
      return !(dimension.isNumber() && dimension.number() == 2.0);
    }
    context = parent;
  }
  return true;
}

// The body: the 3D model representations named Body (any letter case); without one, those named
// Body-FallBack; without those, every 3D model representation whose identifier is absent or an
// exporter's own word (not one of the excluded ones).
std::vector<InstanceRef> chooseRepresentations(BuildContext& ctx, InstanceRef product) {
  std::vector<InstanceRef> body, fallback, other;
  for (InstanceRef r : ctx.refs(ctx.ref(product, "Representation"), "Representations")) {
    if (isFlatType(upperCase(ctx.text(r, "RepresentationType")))) continue;
    if (!isModelContext(ctx, ctx.ref(r, "ContextOfItems"))) continue;
    const std::string id = upperCase(ctx.text(r, "RepresentationIdentifier"));
    if (id == "BODY") body.push_back(r);
    else if (id == "BODY-FALLBACK") fallback.push_back(r);
    else if (!isExcludedIdentifier(id)) other.push_back(r);
  }
  if (!body.empty()) return body;
  if (!fallback.empty()) return fallback;
  return other;
}

// All items of the representations; IfcBoundingBox items only when no other item gives geometry.
Mesh representationsMesh(BuildContext& ctx, const std::vector<InstanceRef>& representations) {
  Mesh mesh;
  std::vector<InstanceRef> boxes;
  for (InstanceRef r : representations) {
    for (InstanceRef item : ctx.refs(r, "Items")) {
      if (upperCase(ctx.entity(item)) == "IFCBOUNDINGBOX") {
        boxes.push_back(item);
        continue;
      }
      appendMesh(mesh, ctx.buildItem(item));
    }
  }
  if (mesh.empty())
    for (InstanceRef box : boxes) appendMesh(mesh, ctx.buildItem(box));
  return mesh;
}

}  // namespace

Transform productPlacement(BuildContext& ctx, InstanceRef product) {
  return objectPlacement(ctx, ctx.ref(product, "ObjectPlacement"));
}

Mesh buildMappedItem(BuildContext& ctx, InstanceRef item) {
  const InstanceRef map = ctx.ref(item, "MappingSource");
  std::shared_ptr<const Mesh> source = ctx.mappedShapes().find(map);
  if (!source) {
    Mesh built = representationsMesh(ctx, {ctx.ref(map, "MappedRepresentation")});
    transformMesh(built, readPlacement(ctx, ctx.ref(map, "MappingOrigin")));
    source = ctx.mappedShapes().insert(map, std::move(built));
  }
  Mesh mesh = *source;
  transformMesh(mesh, readTransformationOperator(ctx, ctx.ref(item, "MappingTarget")));
  return mesh;
}

Mesh productBody(BuildContext& ctx, InstanceRef product) {
  Mesh mesh = representationsMesh(ctx, chooseRepresentations(ctx, product));
  if (mesh.empty()) return mesh;
  transformMesh(mesh, productPlacement(ctx, product));
  // World coordinates far from the origin lose digits: keep the tolerance above that noise.
  const Box3 box = boundingBox(mesh);
  const double reach = std::max({std::abs(box.min.x), std::abs(box.min.y), std::abs(box.min.z), std::abs(box.max.x),
                                 std::abs(box.max.y), std::abs(box.max.z)});
  mesh.tolerance = std::max({mesh.tolerance, ctx.meshTolerance(length(box.size())), reach * 1e-12});
  if (auto c = materialColor(ctx, product)) colorUncoloredFaces(mesh, *c);
  return mesh;
}

Mesh productShape(BuildContext& ctx, InstanceRef product) {
  ctx.setProduct(product);
  Mesh mesh = productBody(ctx, product);
  if (!mesh.empty()) subtractOpenings(ctx, product, mesh);
  return mesh;
}

}  // namespace ifcengine::geometry
