#include "ifcengine/mesh/piecewise_difference.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "ifcengine/mesh/convex_cut.h"
#include "ifcengine/mesh/mesh_ops.h"
#include "ifcengine/mesh/mesh_tools.h"
#include "ifcengine/mesh/open_cut.h"
#include "ifcengine/mesh/plane_clip.h"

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

// Tools above this many points are not merged: the tests below are O(planes x points).
constexpr std::size_t kMaxMergePoints = 256;
// Bodies of more tool pieces than this (loose faces, not solids) are not searched for pairs.
constexpr std::size_t kMaxMergeTools = 256;
// Two face normals closer than this (1 - cosine) count as parallel.
constexpr double kParallel = 1e-9;

struct ConvexTool {
  WeldedMesh welded;
  std::vector<Plane> planes;
};

std::optional<ConvexTool> convexTool(const Mesh& mesh, double eps) {
  if (!allFinite(mesh)) return std::nullopt;
  ConvexTool t{weldMesh(mesh, eps), {}};
  if (t.welded.positions.size() > kMaxMergePoints || t.welded.triangles.size() < 4 || !closedTriangles(t.welded.triangles) ||
      signedVolume(t.welded) <= 0.0)
    return std::nullopt;
  t.planes = convexPlanes(t.welded, eps);
  if (t.planes.size() < 4) return std::nullopt;
  return t;
}

bool onPlane(const ConvexTool& t, const Triangle& tri, const Plane& p, double eps) {
  return std::all_of(tri.begin(), tri.end(), [&](std::uint32_t i) { return std::abs(p.distance(t.welded.positions[i])) <= eps; });
}

std::vector<Vec3> pointsOn(const ConvexTool& t, const Plane& p, double eps) {
  std::vector<Vec3> out;
  for (const Vec3& v : t.welded.positions)
    if (std::abs(p.distance(v)) <= eps) out.push_back(v);
  return out;
}

bool samePoints(const std::vector<Vec3>& a, const std::vector<Vec3>& b, double eps) {
  if (a.size() != b.size()) return false;
  return std::all_of(a.begin(), a.end(), [&](const Vec3& p) {
    return std::any_of(b.begin(), b.end(), [&](const Vec3& q) {
      return std::abs(p.x - q.x) <= eps && std::abs(p.y - q.y) <= eps && std::abs(p.z - q.z) <= eps;
    });
  });
}

// a and b are convex and meet back to back: a face of each on one plane, facing each other, over
// the same points, and each lies below all the other's remaining planes. Their union is then
// convex; returns it as one solid whose faces are its planes (the shared faces dropped), so that
// the convex fast path takes it as one tool. nullopt when they do not meet so.
std::optional<Mesh> mergeBackToBack(const Mesh& a_mesh, const Mesh& b_mesh, double eps) {
  const std::optional<ConvexTool> a = convexTool(a_mesh, eps), b = convexTool(b_mesh, eps);
  if (!a || !b) return std::nullopt;
  const Plane* pa = nullptr;
  const Plane* pb = nullptr;
  for (const Plane& p : a->planes)
    for (const Plane& q : b->planes)
      if (dot(p.normal, q.normal) < -1.0 + kParallel && std::abs(p.offset + q.offset) <= eps) pa = &p, pb = &q;
  if (!pa) return std::nullopt;
  const std::vector<Vec3> shared = pointsOn(*a, *pa, eps);
  if (shared.size() < 3 || !samePoints(shared, pointsOn(*b, *pb, eps), eps)) return std::nullopt;
  auto below = [&](const ConvexTool& points, const ConvexTool& solid, const Plane* except) {
    return std::all_of(solid.planes.begin(), solid.planes.end(), [&](const Plane& p) {
      return &p == except || std::all_of(points.welded.positions.begin(), points.welded.positions.end(),
                                         [&](const Vec3& v) { return p.distance(v) <= eps; });
    });
  };
  if (!below(*b, *a, pa) || !below(*a, *b, pb)) return std::nullopt;

  // The union's planes number its faces; coplanar faces of a and b become one.
  std::vector<Plane> planes;
  std::vector<Vec3> points;
  std::vector<Triangle> triangles;
  std::vector<std::uint32_t> faces;
  for (const ConvexTool* t : {&*a, &*b}) {
    const Plane* shared_plane = t == &*a ? pa : pb;
    const auto base = static_cast<std::uint32_t>(points.size());
    points.insert(points.end(), t->welded.positions.begin(), t->welded.positions.end());
    for (const Triangle& tri : t->welded.triangles) {
      if (onPlane(*t, tri, *shared_plane, eps)) continue;
      const auto plane = std::find_if(planes.begin(), planes.end(), [&](const Plane& p) { return onPlane(*t, tri, p, eps); });
      faces.push_back(static_cast<std::uint32_t>(plane - planes.begin()));
      if (plane == planes.end()) {
        const Vec3 n = normalized(cross(t->welded.positions[tri[1]] - t->welded.positions[tri[0]],
                                        t->welded.positions[tri[2]] - t->welded.positions[tri[0]]));
        planes.push_back({n, dot(n, t->welded.positions[tri[0]])});
      }
      triangles.push_back({base + tri[0], base + tri[1], base + tri[2]});
    }
  }
  std::vector<Vec3> positions;
  const std::vector<std::uint32_t> ids = weldPoints(points, eps, positions);
  for (Triangle& tri : triangles)
    for (std::uint32_t& p : tri) p = ids[p];
  if (!closedTriangles(triangles)) return std::nullopt;
  Mesh merged = assembleMesh(positions, std::move(triangles), std::move(faces), std::vector<MeshFace>(planes.size()), eps);
  merged.tolerance = std::max({a_mesh.tolerance, b_mesh.tolerance, eps});
  return merged;
}

// Tools merged where they meet back to back; `origin` gives per original tool its merged tool.
std::vector<Mesh> mergeTools(std::span<const Mesh> tools, double eps, std::vector<std::size_t>& origin) {
  std::vector<Mesh> merged(tools.begin(), tools.end());
  std::vector<bool> gone(tools.size(), false);
  origin.resize(tools.size());
  for (std::size_t i = 0; i < tools.size(); ++i) origin[i] = i;
  if (tools.size() > kMaxMergeTools) return merged;
  std::vector<Box3> boxes;
  for (const Mesh& t : merged) boxes.push_back(boundingBox(t));
  for (std::size_t i = 0; i < merged.size(); ++i) {
    if (gone[i]) continue;
    for (std::size_t j = i + 1; j < merged.size(); ++j) {
      if (gone[j] || !boxesOverlap(boxes[i], boxes[j], eps)) continue;
      if (std::optional<Mesh> m = mergeBackToBack(merged[i], merged[j], eps)) {
        merged[i] = std::move(*m);
        addBox(boxes[i], boxes[j]);
        gone[j] = true;
        for (std::size_t& o : origin)
          if (o == j) o = i;
      }
    }
  }
  std::vector<std::size_t> index(merged.size());
  std::vector<Mesh> kept;
  for (std::size_t i = 0; i < merged.size(); ++i) {
    if (gone[i]) continue;
    index[i] = kept.size();
    kept.push_back(std::move(merged[i]));
  }
  for (std::size_t& o : origin) o = index[o];
  return kept;
}

// A tool's outcome over two host pieces: a refusal shows over success, success over a miss.
BooleanOutcome combine(BooleanOutcome a, BooleanOutcome b) {
  if (refusedOrFailed(a) || refusedOrFailed(b))
    return std::max(refusedOrFailed(a) ? a : BooleanOutcome::kDone, refusedOrFailed(b) ? b : BooleanOutcome::kDone);
  return a == BooleanOutcome::kDone || b == BooleanOutcome::kDone ? BooleanOutcome::kDone : BooleanOutcome::kNothingToDo;
}

// A sound host: all tools in one corefinement, then the ones whose corefinement failed one after
// the other (two tools whose union failed, a failed batch). A tool refused for its own shape (open,
// self-intersecting) would be refused alone too.
Mesh cutSolid(const Mesh& host, std::span<const Mesh> tools, double eps, const BooleanLimits& limits,
              std::vector<BooleanOutcome>& per_tool, std::size_t& work) {
  OpeningsResult batch = subtractOpeningMeshes(host, tools, eps, limits);
  Mesh cut = std::move(batch.mesh);
  per_tool = std::move(batch.per_opening);
  for (std::size_t i = 0; i < tools.size(); ++i) {
    if (per_tool[i] != BooleanOutcome::kFailed) continue;
    BooleanResult alone = computeBoolean(cut, tools[i], BooleanOperation::kDifference, eps, limits);
    work += alone.work;
    per_tool[i] = alone.outcome;
    if (!refusedOrFailed(alone.outcome)) cut = std::move(alone.mesh);
  }
  return cut;
}

// A host that is no sound solid: each closed convex tool drops what it covers of the surface.
// Each cut costs the surface's triangles, counted against the corefinement's work bound.
Mesh cutSurface(const Mesh& host, std::span<const Mesh> tools, double eps, const BooleanLimits& limits,
                std::vector<BooleanOutcome>& per_tool, std::size_t& work) {
  Mesh cut = host;
  const Box3 host_box = boundingBox(host);
  per_tool.assign(tools.size(), BooleanOutcome::kNothingToDo);
  std::size_t spent = 0;
  for (std::size_t i = 0; i < tools.size(); ++i) {
    if (!boxesOverlap(host_box, boundingBox(tools[i]), eps)) continue;
    spent += cut.triangleCount();
    if (spent > limits.max_work) {
      per_tool[i] = BooleanOutcome::kTooLarge;
      continue;
    }
    std::optional<Mesh> part = cutSurfaceByConvexSolid(cut, tools[i], eps);
    if (!part) {
      per_tool[i] = BooleanOutcome::kOperandOpen;  // neither operand bounds a volume we can use
      continue;
    }
    per_tool[i] = BooleanOutcome::kDone;
    cut = std::move(*part);
  }
  work += std::min(spent, limits.max_work);
  return cut;
}

}  // namespace

PiecewiseResult subtractPieces(std::span<const Mesh> hosts, std::span<const Mesh> tools, double eps,
                               const BooleanLimits& limits) {
  PiecewiseResult result;
  result.mesh.tolerance = eps;
  result.per_tool.assign(tools.size(), BooleanOutcome::kNothingToDo);
  std::vector<std::size_t> origin;
  const std::vector<Mesh> merged = mergeTools(tools, eps, origin);
  std::vector<Box3> tool_boxes;
  for (const Mesh& t : merged) tool_boxes.push_back(boundingBox(t));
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
    const Mesh cut = sound == BooleanOutcome::kDone ? cutSolid(solid, merged, eps, limits, per_tool, result.work)
                                                    : cutSurface(host, merged, eps, limits, per_tool, result.work);
    for (std::size_t i = 0; i < tools.size(); ++i) result.per_tool[i] = combine(result.per_tool[i], per_tool[origin[i]]);
    appendMesh(result.mesh, cut);
  }
  return result;
}

}  // namespace ifcengine
