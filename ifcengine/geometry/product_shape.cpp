#include "ifcengine/geometry/product_shape.h"

#include <algorithm>
#include <array>

#include "ifcengine/geometry/boolean_hooks.h"
#include "ifcengine/geometry/placement.h"
#include "ifcengine/geometry/styles.h"
#include "ifcengine/mesh/mesh_ops.h"

namespace ifcengine::geometry {
namespace {

bool isExcludedIdentifier(const std::string& id) {
  static const std::array<std::string_view, 6> kExcluded{"AXIS", "FOOTPRINT", "BOX", "ANNOTATION", "PROFILE", "PLAN"};
  const std::string upper = upperCase(id);
  return std::find(kExcluded.begin(), kExcluded.end(), upper) != kExcluded.end();
}

bool isModelContext(BuildContext& ctx, InstanceRef context) {
  for (int depth = 0; context && depth < 8; ++depth) {
    const std::string type = upperCase(ctx.text(context, "ContextType"));
    if (!type.empty()) return type == "MODEL" || type == "DESIGN";
    context = ctx.ref(context, "ParentContext");
  }
  return true;
}

std::vector<InstanceRef> chooseRepresentations(BuildContext& ctx, InstanceRef product) {
  const std::vector<InstanceRef> all = ctx.refs(ctx.ref(product, "Representation"), "Representations");
  std::vector<InstanceRef> chosen;
  for (InstanceRef r : all)
    if (upperCase(ctx.text(r, "RepresentationIdentifier")) == "BODY") chosen.push_back(r);
  if (!chosen.empty()) return chosen;
  for (InstanceRef r : all) {
    const std::string id = ctx.text(r, "RepresentationIdentifier");
    if (!isExcludedIdentifier(id) && isModelContext(ctx, ctx.ref(r, "ContextOfItems"))) chosen.push_back(r);
  }
  return chosen;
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
  // A placement far out (or not finite) can push finite items beyond what the scene can hold.
  if (!ctx.fitsScene(mesh)) {
    ctx.diagnostics().countFailed(ctx.entity(product));
    return {};
  }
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
