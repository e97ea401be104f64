#include "ifcengine/mesh/convex_cut.h"

#include <algorithm>
#include <vector>

#include "ifcengine/mesh/mesh_tools.h"
#include "ifcengine/mesh/plane_clip.h"

namespace ifcengine {
namespace {

// Tools above this many points take the general path: the convexity test is O(planes x points).
constexpr std::size_t kMaxToolPoints = 256;

}  // namespace

std::vector<Plane> convexPlanes(const WeldedMesh& tool, double eps) {
  std::vector<Plane> planes;
  for (const Triangle& t : tool.triangles) {
    const Vec3 n = normalized(cross(tool.positions[t[1]] - tool.positions[t[0]], tool.positions[t[2]] - tool.positions[t[0]]));
    if (n == Vec3{}) continue;
    const Plane p{n, dot(n, tool.positions[t[0]])};
    const bool known = std::any_of(planes.begin(), planes.end(), [&](const Plane& q) {
      return dot(q.normal, p.normal) > 1.0 - 1e-12 && std::abs(q.offset - p.offset) <= eps;
    });
    if (known) continue;
    for (const Vec3& v : tool.positions)
      if (p.distance(v) > eps) return {};  // a point beyond a face plane: not convex
    planes.push_back(p);
  }
  return planes;
}

std::optional<BooleanResult> cutByConvexTool(const Mesh& first, const Mesh& tool, BooleanOperation operation,
                                             double eps) {
  if (operation == BooleanOperation::kUnion || !allFinite(first) || !allFinite(tool)) return std::nullopt;
  const WeldedMesh w = weldMesh(tool, eps);
  if (w.positions.size() > kMaxToolPoints || w.triangles.size() < 4 || signedVolume(w) <= 0.0) return std::nullopt;
  const std::vector<Plane> planes = convexPlanes(w, eps);
  if (planes.size() < 4) return std::nullopt;
  // Which planes pass through `first`: inside all planes but one means the tool acts as that
  // plane's half-space on `first`.
  const Plane* cutting = nullptr;
  for (const Plane& p : planes) {
    double lo = INFINITY, hi = -INFINITY;
    for (const Vec3& v : first.vertices) {
      const double d = p.distance(v);
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
    if (lo >= -eps) {  // `first` lies outside this plane: the operands do not overlap
      if (operation == BooleanOperation::kDifference) return BooleanResult{first, BooleanOutcome::kNothingToDo};
      return BooleanResult{Mesh{}, BooleanOutcome::kDone};
    }
    if (hi <= eps) continue;  // inside this plane
    if (cutting) return std::nullopt;  // a second cutting plane: general path
    cutting = &p;
  }
  if (!cutting) {  // `first` lies within the tool
    if (operation == BooleanOperation::kDifference) return BooleanResult{Mesh{}, BooleanOutcome::kDone};
    return BooleanResult{first, BooleanOutcome::kDone};
  }
  const Plane keep = operation == BooleanOperation::kDifference ? Plane{-cutting->normal, -cutting->offset} : *cutting;
  const PlaneClipResult clip = clipByPlane(first, keep, eps);
  switch (clip.outcome) {
    case PlaneClipOutcome::kUnchanged: return BooleanResult{first, BooleanOutcome::kNothingToDo};
    case PlaneClipOutcome::kClipped: return BooleanResult{clip.mesh, BooleanOutcome::kDone};
    case PlaneClipOutcome::kRemoved: return BooleanResult{Mesh{}, BooleanOutcome::kDone};
    case PlaneClipOutcome::kOpenInput: break;
  }
  return std::nullopt;  // let the general path refuse it with its own reason
}

}  // namespace ifcengine
