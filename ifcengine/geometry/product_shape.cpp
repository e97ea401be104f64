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

void appendItem(Mesh& mesh, const Mesh& item, BodyItems* items) {
  appendMesh(mesh, item);
  if (!items || item.empty()) return;
  items->vertex_end.push_back(mesh.vertices.size());
  items->triangle_end.push_back(mesh.triangleCount());
  items->face_end.push_back(mesh.faces.size());
}

// All items of the representations; IfcBoundingBox items only when no other item gives geometry.
Mesh representationsMesh(BuildContext& ctx, const std::vector<InstanceRef>& representations,
                         BodyItems* items = nullptr) {
  Mesh mesh;
  std::vector<InstanceRef> boxes;
  for (InstanceRef r : representations) {
    for (InstanceRef item : ctx.refs(r, "Items")) {
      if (upperCase(ctx.entity(item)) == "IFCBOUNDINGBOX") {
        boxes.push_back(item);
        continue;
      }
      appendItem(mesh, ctx.buildItem(item), items);
    }
  }
  if (mesh.empty()) {
    if (items) *items = {};
    for (InstanceRef box : boxes) appendItem(mesh, ctx.buildItem(box), items);
  }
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

Mesh productBody(BuildContext& ctx, InstanceRef product, BodyItems* items) {
  if (items) *items = {};
  Mesh mesh = representationsMesh(ctx, chooseRepresentations(ctx, product), items);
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

std::vector<Mesh> splitBodyItems(const Mesh& body, const BodyItems& items) {
  if (items.triangle_end.empty() || items.triangle_end.back() != body.triangleCount()) return {body};
  std::vector<Mesh> parts;
  std::size_t v0 = 0, t0 = 0, f0 = 0;
  for (std::size_t k = 0; k < items.triangle_end.size(); ++k) {
    const std::size_t v1 = items.vertex_end[k], t1 = items.triangle_end[k], f1 = items.face_end[k];
    if (v1 > body.vertices.size() || t1 > body.triangleCount() || f1 > body.faces.size()) break;  // not this body's
    Mesh& part = parts.emplace_back();
    part.tolerance = body.tolerance;
    part.vertices.assign(body.vertices.begin() + static_cast<std::ptrdiff_t>(v0), body.vertices.begin() + static_cast<std::ptrdiff_t>(v1));
    part.faces.assign(body.faces.begin() + static_cast<std::ptrdiff_t>(f0), body.faces.begin() + static_cast<std::ptrdiff_t>(f1));
    for (std::size_t i = 3 * t0; i < 3 * t1; ++i) part.indices.push_back(body.indices[i] - static_cast<std::uint32_t>(v0));
    for (std::size_t t = t0; t < t1; ++t) part.triangle_face.push_back(body.triangle_face[t] - static_cast<std::uint32_t>(f0));
    v0 = v1, t0 = t1, f0 = f1;
  }
  return parts;
}

Mesh productShape(BuildContext& ctx, InstanceRef product) {
  ctx.setProduct(product);
  BodyItems items;
  Mesh mesh = productBody(ctx, product, &items);
  if (!mesh.empty()) subtractOpenings(ctx, product, mesh, items);
  return mesh;
}

}  // namespace ifcengine::geometry
