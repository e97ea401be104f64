#include "ifcengine/mesh/piecewise_difference.h"

#include <algorithm>
#include <utility>

#include "ifcengine/mesh/mesh_ops.h"
#include "ifcengine/mesh/mesh_tools.h"
#include "ifcengine/mesh/open_cut.h"

namespace ifcengine {
namespace {

// Gaps up to 10 tolerances are closed by welding: faces of a boundary representation written with
// rounded coordinates miss each other by a few units of the last digit, far below any modelled gap.
constexpr double kGapFactor = 10.0;

// The mesh with points within `gap` welded into one.
Mesh weldedAt(const Mesh& mesh, double gap, double eps) {
  WeldedMesh w = weldMesh(mesh, gap);
  std::vector<MeshFace> table = mesh.faces;
  if (table.empty()) table.push_back({});
  Mesh out = assembleMesh(w.positions, std::move(w.triangles), std::move(w.triangle_face), table, eps);
  out.tolerance = std::max(mesh.tolerance, eps);
  return out;
}

// A tool's outcome over two host pieces: a refusal shows over success, success over a miss.
BooleanOutcome combine(BooleanOutcome a, BooleanOutcome b) {
  if (refusedOrFailed(a) || refusedOrFailed(b))
    return std::max(refusedOrFailed(a) ? a : BooleanOutcome::kDone, refusedOrFailed(b) ? b : BooleanOutcome::kDone);
  return a == BooleanOutcome::kDone || b == BooleanOutcome::kDone ? BooleanOutcome::kDone : BooleanOutcome::kNothingToDo;
}

// A sound host: all tools in one corefinement, then the ones it left out one after the other
// (a tool refused in the batch may go alone: two tools whose union failed, a failed batch).
Mesh cutSolid(const Mesh& host, std::span<const Mesh> tools, double eps, const BooleanLimits& limits,
              std::vector<BooleanOutcome>& per_tool, std::size_t& work) {
  OpeningsResult batch = subtractOpeningMeshes(host, tools, eps, limits);
  Mesh cut = std::move(batch.mesh);
  per_tool = std::move(batch.per_opening);
  for (std::size_t i = 0; i < tools.size(); ++i) {
    if (!refusedOrFailed(per_tool[i]) || per_tool[i] == BooleanOutcome::kTooLarge) continue;
    BooleanResult alone = computeBoolean(cut, tools[i], BooleanOperation::kDifference, eps, limits);
    work += alone.work;
    per_tool[i] = alone.outcome;
    if (!refusedOrFailed(alone.outcome)) cut = std::move(alone.mesh);
  }
  return cut;
}

// A host that is no sound solid: each closed convex tool drops what it covers of the surface.
Mesh cutSurface(const Mesh& host, std::span<const Mesh> tools, double eps, std::vector<BooleanOutcome>& per_tool) {
  Mesh cut = host;
  const Box3 host_box = boundingBox(host);
  per_tool.assign(tools.size(), BooleanOutcome::kNothingToDo);
  for (std::size_t i = 0; i < tools.size(); ++i) {
    if (!boxesOverlap(host_box, boundingBox(tools[i]), eps)) continue;
    std::optional<Mesh> part = cutSurfaceByConvexSolid(cut, tools[i], eps);
    if (!part) {
      per_tool[i] = BooleanOutcome::kOperandOpen;  // neither operand bounds a volume we can use
      continue;
    }
    per_tool[i] = BooleanOutcome::kDone;
    cut = std::move(*part);
  }
  return cut;
}

}  // namespace

PiecewiseResult subtractPieces(std::span<const Mesh> hosts, std::span<const Mesh> tools, double eps,
                               const BooleanLimits& limits) {
  PiecewiseResult result;
  result.mesh.tolerance = eps;
  result.per_tool.assign(tools.size(), BooleanOutcome::kNothingToDo);
  std::vector<Box3> tool_boxes;
  for (const Mesh& t : tools) tool_boxes.push_back(boundingBox(t));
  for (const Mesh& host : hosts) {
    const Box3 box = boundingBox(host);
    const bool met = std::any_of(tool_boxes.begin(), tool_boxes.end(), [&](const Box3& b) { return boxesOverlap(box, b, eps); });
    if (!met) {
      appendMesh(result.mesh, host);
      continue;
    }
    Mesh solid = host;
    BooleanOutcome sound = solidOutcome(solid, eps);
    if (sound == BooleanOutcome::kOperandOpen) {
      Mesh welded = weldedAt(host, kGapFactor * eps, eps);
      if (solidOutcome(welded, eps) == BooleanOutcome::kDone) {
        solid = std::move(welded);
        sound = BooleanOutcome::kDone;
      }
    }
    std::vector<BooleanOutcome> per_tool;
    const Mesh cut = sound == BooleanOutcome::kDone ? cutSolid(solid, tools, eps, limits, per_tool, result.work)
                                                    : cutSurface(host, tools, eps, per_tool);
    for (std::size_t i = 0; i < tools.size(); ++i) result.per_tool[i] = combine(result.per_tool[i], per_tool[i]);
    appendMesh(result.mesh, cut);
  }
  return result;
}

}  // namespace ifcengine
