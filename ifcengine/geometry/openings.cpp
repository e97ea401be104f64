// Openings (IFC IfcRelVoidsElement: IfcOpeningElement, IfcOpeningStandardCase and any other
// IfcFeatureElementSubtraction) cut out of their host's world-space shape.
//
// Only a product's own openings (inverse HasOpenings) cut it: a filling (IfcRelFillsElement: a door
// in its opening) is not cut by the opening it fills, and an element that is itself a filling is cut
// by the openings that void it. Each opening body and the host are split into their connected parts
// first: items of one body often overlap, which would make the operand self-intersecting.
//
// Where that cut refuses an opening, the product is cut again piece by piece: every representation
// item of the host and of the openings split into its connected parts (items that share a face,
// such as two extrusions back to back, are one non-manifold part as long as they are one mesh), and
// a host part that is no sound solid cut as a surface (piecewise_difference.h). Products cut
// without a refusal never take that path, so their shapes stay as the first cut makes them.
#include <algorithm>

#include "ifcengine/geometry/boolean_hooks.h"
#include "ifcengine/geometry/boolean_support.h"
#include "ifcengine/geometry/product_shape.h"
#include "ifcengine/mesh/mesh_boolean.h"
#include "ifcengine/mesh/mesh_ops.h"
#include "ifcengine/mesh/mesh_tools.h"
#include "ifcengine/mesh/piecewise_difference.h"

namespace ifcengine::geometry {
namespace {

struct OpeningBody {
  InstanceRef opening;
  Mesh mesh;
  BodyItems items;
};

// The connected parts of every item of a body, with the body's tolerance at least.
std::vector<Mesh> itemParts(const Mesh& body, const BodyItems& items, double eps) {
  std::vector<Mesh> parts;
  for (const Mesh& item : splitBodyItems(body, items))
    for (Mesh& part : splitComponents(item, std::max(eps, item.tolerance))) parts.push_back(std::move(part));
  return parts;
}

// The second cut: host and opening items piece by piece. Records per opening why it was refused,
// if it still is.
Mesh cutByPieces(BuildContext& ctx, const Mesh& host, const BodyItems& host_items,
                 const std::vector<OpeningBody>& openings, double eps) {
  std::vector<Mesh> tools;
  std::vector<std::size_t> tool_opening;  // per tool piece: its opening's index
  for (std::size_t k = 0; k < openings.size(); ++k)
    for (Mesh& part : itemParts(openings[k].mesh, openings[k].items, eps)) {
      tools.push_back(std::move(part));
      tool_opening.push_back(k);
    }
  const PiecewiseResult r = subtractPieces(itemParts(host, host_items, eps), tools, eps);
  std::vector<BooleanOutcome> outcome(openings.size(), BooleanOutcome::kNothingToDo);
  for (std::size_t i = 0; i < tools.size(); ++i) {
    BooleanOutcome& o = outcome[tool_opening[i]];
    if (refusedOrFailed(r.per_tool[i])) o = refusedOrFailed(o) ? std::max(o, r.per_tool[i]) : r.per_tool[i];
  }
  for (std::size_t k = 0; k < openings.size(); ++k) recordBoolean(ctx, openings[k].opening, outcome[k]);
  return r.mesh;
}

}  // namespace

void subtractOpenings(BuildContext& ctx, InstanceRef product, Mesh& mesh, const BodyItems& items) {
  std::vector<OpeningBody> bodies;
  std::vector<Mesh> tools;
  std::vector<std::size_t> tool_opening;  // per tool part: the index of the opening it came from
  double eps = std::max(mesh.tolerance, Tolerance::forBox(boundingBox(mesh)).length);
  for (InstanceRef rel : ctx.model().inverse(product, "HasOpenings")) {
    const InstanceRef opening = ctx.ref(rel, "RelatedOpeningElement");
    if (!opening || opening == product) continue;
    OpeningBody body{opening, {}, {}};
    body.mesh = productBody(ctx, opening, &body.items);
    if (body.mesh.empty()) continue;
    eps = std::max(eps, body.mesh.tolerance);
    for (Mesh& part : splitComponents(body.mesh, std::max(eps, body.mesh.tolerance))) {
      tools.push_back(std::move(part));
      tool_opening.push_back(bodies.size());
    }
    bodies.push_back(std::move(body));
  }
  if (tools.empty()) return;
  Mesh cut;
  cut.tolerance = eps;
  ScopedBooleanTimer timer(BooleanKind::kOpenings);
  for (const Mesh& part : splitComponents(mesh, eps)) {
    const OpeningsResult r = subtractOpeningMeshes(part, tools, eps);
    if (std::any_of(r.per_opening.begin(), r.per_opening.end(), refusedOrFailed)) {
      mesh = cutByPieces(ctx, mesh, items, bodies, eps);
      return;
    }
    appendMesh(cut, r.mesh);
  }
  mesh = std::move(cut);
}

}  // namespace ifcengine::geometry
