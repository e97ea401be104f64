#include "ifcengine/mesh/region_cut.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "ifcengine/mesh/mesh_ops.h"
#include "ifcengine/mesh/mesh_tools.h"

namespace ifcengine {
namespace {

struct Triangles {
  std::vector<Triangle> triangles;
  std::vector<std::uint32_t> face;

  void add(const Triangle& t, std::uint32_t f) {
    triangles.push_back(t);
    face.push_back(f);
  }
};

// One plane's split of triangles over the shared positions: the parts below and above it, with
// the point where an edge crosses the plane made once for every triangle that uses the edge.
class Splitter {
 public:
  Splitter(std::vector<Vec3>& positions, const Plane& plane, double eps) : positions_(positions), plane_(plane) {
    side_.resize(positions.size());
    distance_.resize(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
      distance_[i] = plane.distance(positions[i]);
      side_[i] = distance_[i] < -eps ? -1 : (distance_[i] > eps ? 1 : 0);
    }
  }

  int side(std::uint32_t p) const { return side_[p]; }

  // The point this plane put on the edge a-b, or UINT32_MAX.
  std::uint32_t pointOn(std::uint32_t a, std::uint32_t b) const {
    if (a > b) std::swap(a, b);
    const auto it = crossing_.find((static_cast<std::uint64_t>(a) << 32) | b);
    return it == crossing_.end() ? UINT32_MAX : it->second;
  }

  // Sends the part of `tri` below the plane to `below` and the part above to `above` (either may be
  // null: dropped). A triangle in the plane goes below when it faces along the normal (it bounds
  // what lies below), above otherwise. Returns true when the plane passes through the triangle.
  bool split(const Triangle& tri, std::uint32_t face, Triangles* below, Triangles* above) {
    const int s0 = side_[tri[0]], s1 = side_[tri[1]], s2 = side_[tri[2]];
    const bool any_below = s0 < 0 || s1 < 0 || s2 < 0;
    const bool any_above = s0 > 0 || s1 > 0 || s2 > 0;
    if (!any_below && !any_above) {
      const Vec3 n = cross(positions_[tri[1]] - positions_[tri[0]], positions_[tri[2]] - positions_[tri[0]]);
      Triangles* to = dot(n, plane_.normal) > 0.0 ? below : above;
      if (to) to->add(tri, face);
      return false;
    }
    if (!any_above || !any_below) {
      Triangles* to = any_above ? above : below;
      if (to) to->add(tri, face);
      return false;
    }
    std::array<std::uint32_t, 4> low{}, high{};
    std::size_t n_low = 0, n_high = 0;
    for (int i = 0; i < 3; ++i) {
      const std::uint32_t a = tri[i], b = tri[(i + 1) % 3];
      if (side_[a] <= 0) low[n_low++] = a;
      if (side_[a] >= 0) high[n_high++] = a;
      if (side_[a] * side_[b] < 0) {
        const std::uint32_t c = crossingPoint(a, b);
        low[n_low++] = c;
        high[n_high++] = c;
      }
    }
    if (below)
      for (std::size_t i = 1; i + 1 < n_low; ++i) below->add({low[0], low[i], low[i + 1]}, face);
    if (above)
      for (std::size_t i = 1; i + 1 < n_high; ++i) above->add({high[0], high[i], high[i + 1]}, face);
    return true;
  }

 private:
  std::uint32_t crossingPoint(std::uint32_t a, std::uint32_t b) {
    if (a > b) std::swap(a, b);  // same arithmetic from both triangles of the edge
    auto [it, inserted] = crossing_.try_emplace((static_cast<std::uint64_t>(a) << 32) | b, 0);
    if (inserted) {
      const double t = distance_[a] / (distance_[a] - distance_[b]);
      const Vec3 pa = positions_[a], pb = positions_[b];
      it->second = static_cast<std::uint32_t>(positions_.size());
      positions_.push_back(pa + (pb - pa) * t);
      side_.push_back(0);
      distance_.push_back(0.0);
    }
    return it->second;
  }

  std::vector<Vec3>& positions_;
  const Plane& plane_;
  std::vector<int> side_;
  std::vector<double> distance_;
  std::unordered_map<std::uint64_t, std::uint32_t> crossing_;
};

double volumeOf(const std::vector<Vec3>& positions, const std::vector<Triangle>& triangles) {
  double v = 0.0;
  for (const Triangle& t : triangles) v += dot(positions[t[0]], cross(positions[t[1]], positions[t[2]]));
  return v / 6.0;
}

enum class Step { kInactive, kCut, kMissed, kBroken };

// A surface piece that left R earlier shares its edges on earlier planes with pieces still inside;
// where this plane splits such an edge, the piece takes the new point too (no T-junction). The
// plane crosses an edge once, so the piece is a convex polygon with at most one point per side;
// a fan from an added point has no triangle with all corners on one side.
void addEdgePoints(const Splitter& splitter, Triangles& outside, std::size_t count) {
  for (std::size_t t = 0; t < count; ++t) {
    const Triangle tri = outside.triangles[t];
    std::array<std::uint32_t, 6> polygon{};
    std::size_t n = 0, first_added = 6;
    for (int i = 0; i < 3; ++i) {
      polygon[n++] = tri[i];
      const std::uint32_t p = splitter.pointOn(tri[i], tri[(i + 1) % 3]);
      if (p == UINT32_MAX) continue;
      if (first_added == 6) first_added = n;
      polygon[n++] = p;
    }
    if (first_added == 6) continue;
    const std::uint32_t face = outside.face[t];
    const std::uint32_t apex = polygon[first_added];
    bool replaced = false;
    for (std::size_t k = 1; k + 1 < n; ++k) {
      const Triangle piece{apex, polygon[(first_added + k) % n], polygon[(first_added + k + 1) % n]};
      if (!replaced) {
        outside.triangles[t] = piece;
        replaced = true;
      } else {
        outside.add(piece, face);
      }
    }
  }
}

// The cut so far: the solid's surface inside the planes before, their caps, and what left.
struct RegionWork {
  std::vector<Vec3> positions;
  Triangles inside, caps, outside;
  std::vector<MeshFace> faces;

  Step cut(const Plane& plane, double eps) {
    Splitter splitter(positions, plane, eps);
    bool any_below = false, any_above = false;
    for (const Triangles* part : {&inside, &caps})
      for (const Triangle& t : part->triangles)
        for (std::uint32_t p : t) {
          any_below |= splitter.side(p) < 0;
          any_above |= splitter.side(p) > 0;
        }
    if (!any_above) return Step::kInactive;
    if (!any_below) return Step::kMissed;
    const std::size_t outside_before = outside.triangles.size();
    Triangles next_inside, next_caps;
    std::uint32_t first_cut_face = UINT32_MAX;
    for (std::size_t t = 0; t < inside.triangles.size(); ++t)
      if (splitter.split(inside.triangles[t], inside.face[t], &next_inside, &outside) && first_cut_face == UINT32_MAX)
        first_cut_face = inside.face[t];
    for (std::size_t t = 0; t < caps.triangles.size(); ++t)
      splitter.split(caps.triangles[t], caps.face[t], &next_caps, nullptr);
    addEdgePoints(splitter, outside, outside_before);
    std::vector<Triangle> all = next_inside.triangles;
    all.insert(all.end(), next_caps.triangles.begin(), next_caps.triangles.end());
    const auto border = borderEdges(all);
    for (const auto& [a, b] : border)
      if (splitter.side(a) != 0 || splitter.side(b) != 0) return Step::kBroken;
    const auto cap_face = static_cast<std::uint32_t>(faces.size());
    faces.push_back(first_cut_face < cap_face ? faces[first_cut_face] : faces[0]);
    if (!border.empty()) addCap(border, plane, positions, next_caps.triangles, next_caps.face, cap_face);
    inside = std::move(next_inside);
    caps = std::move(next_caps);
    return Step::kCut;
  }
};

}  // namespace

PlaneClipResult cutByConvexRegion(const Mesh& solid, std::span<const Plane> planes, BooleanOperation operation,
                                  double eps) {
  const bool difference = operation == BooleanOperation::kDifference;
  if (!allFinite(solid)) return {solid, PlaneClipOutcome::kOpenInput};
  for (const Plane& p : planes)
    if (!isFinite(p.normal) || !std::isfinite(p.offset)) return {solid, PlaneClipOutcome::kOpenInput};
  WeldedMesh welded = weldMesh(solid, eps);
  RegionWork work;
  work.positions = std::move(welded.positions);
  work.inside.triangles = std::move(welded.triangles);
  work.inside.face = std::move(welded.triangle_face);
  work.faces = solid.faces;
  if (work.faces.empty()) work.faces.push_back({});
  bool any_cut = false;
  for (const Plane& plane : planes) {
    switch (work.cut(plane, eps)) {
      case Step::kInactive: continue;
      case Step::kCut: any_cut = true; continue;
      case Step::kMissed: return {difference ? solid : Mesh{}, PlaneClipOutcome::kUnchanged};
      case Step::kBroken: return {solid, PlaneClipOutcome::kOpenInput};
    }
  }
  if (!any_cut) return {difference ? Mesh{} : solid, PlaneClipOutcome::kRemoved};

  Triangles result = difference ? std::move(work.outside) : work.inside;
  for (std::size_t t = 0; t < work.caps.triangles.size(); ++t) {
    Triangle tri = work.caps.triangles[t];
    if (difference) std::swap(tri[1], tri[2]);  // the caps bound the rest from the region's side
    result.add(tri, work.caps.face[t]);
  }
  // The parts must add up to the solid: a cheap guard against input the steps above misread.
  const double v_inside = volumeOf(work.positions, work.inside.triangles) + volumeOf(work.positions, work.caps.triangles);
  const double v_rest = volumeOf(work.positions, result.triangles);
  const double expected = difference ? signedVolume(solid) - v_inside : v_inside;
  const Vec3 size = boundingBox(solid).size();
  const double area = 2.0 * (size.x * size.y + size.y * size.z + size.z * size.x);
  Mesh mesh = assembleMesh(work.positions, std::move(result.triangles), std::move(result.face), work.faces, eps);
  if (mesh.empty()) return {Mesh{}, PlaneClipOutcome::kRemoved};
  if (!isClosed(mesh) || std::abs(v_rest - expected) > 10.0 * eps * area + 1e-9 * std::abs(expected))
    return {solid, PlaneClipOutcome::kOpenInput};
  return {std::move(mesh), PlaneClipOutcome::kClipped};
}

}  // namespace ifcengine
