// Openings (IFC IfcRelVoidsElement: IfcOpeningElement, IfcOpeningStandardCase and any other
// IfcFeatureElementSubtraction) cut out of their host's world-space shape.
//
// Only a product's own openings (inverse HasOpenings) cut it: a filling (IfcRelFillsElement: a door
// in its opening) is not cut by the opening it fills, and an element that is itself a filling is cut
// by the openings that void it. Each opening body and the host are split into their connected parts
// first: items of one body often overlap, which would make the operand self-intersecting.
#include <algorithm>

#include "ifcengine/geometry/boolean_hooks.h"
#include "ifcengine/geometry/boolean_support.h"
#include "ifcengine/geometry/product_shape.h"
#include "ifcengine/mesh/mesh_boolean.h"
#include "ifcengine/mesh/mesh_ops.h"
#include "ifcengine/mesh/mesh_tools.h"

namespace ifcengine::geometry {

void subtractOpenings(BuildContext& ctx, InstanceRef product, Mesh& mesh) {
  std::vector<Mesh> tools;
  std::vector<InstanceRef> tool_opening;  // per tool part: the opening it came from
  double eps = std::max(mesh.tolerance, Tolerance::forBox(boundingBox(mesh)).length);
  for (InstanceRef rel : ctx.model().inverse(product, "HasOpenings")) {
    const InstanceRef opening = ctx.ref(rel, "RelatedOpeningElement");
    if (!opening || opening == product) continue;
    const Mesh body = productBody(ctx, opening);
    if (body.empty()) continue;
    eps = std::max(eps, body.tolerance);
    for (Mesh& part : splitComponents(body, std::max(eps, body.tolerance))) {
      tools.push_back(std::move(part));
      tool_opening.push_back(opening);
    }
  }
  if (tools.empty()) return;
  Mesh cut;
  cut.tolerance = eps;
  ScopedBooleanTimer timer(BooleanKind::kOpenings);
  for (const Mesh& part : splitComponents(mesh, eps)) {
    const OpeningsResult r = subtractOpeningMeshes(part, tools, eps);
    for (std::size_t i = 0; i < tools.size(); ++i) recordBoolean(ctx, tool_opening[i], r.per_opening[i]);
    appendMesh(cut, r.mesh);
  }
  mesh = std::move(cut);
}

}  // namespace ifcengine::geometry
