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

double area(const std::vector<Vec3>& positions, const Triangle& t) {
  return 0.5 * length(cross(positions[t[1]] - positions[t[0]], positions[t[2]] - positions[t[0]]));
}

// Each cut splits the triangles it crosses and leaves the pieces in their faces; along a chain of
// cuts, each the next one's operand, the pieces of a face would multiply with every link. A planar
// face made of more triangles than its outline needs is triangulated again from its outline: the
// points inside it go. So do the points in the middle of a straight edge between two planar faces
// (where a plane crossed the edge), from both faces at once, so that they still meet edge to edge.
// A face whose new triangles would not have the same outline and area keeps its pieces; when that
// happens to a face that gave up points, the whole step is taken again keeping every outline point.
struct FaceGroup {
  std::vector<std::size_t> members;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> border;
  Plane plane;
  double area = 0.0;
  bool planar = false;
};

bool mergeFacesOnce(std::vector<Vec3>& positions, Triangles& mesh, double eps, bool drop_edge_points) {
  std::unordered_map<std::uint32_t, FaceGroup> groups;
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) groups[mesh.face[t]].members.push_back(t);
  std::vector<std::uint32_t> order;
  for (const auto& entry : groups) order.push_back(entry.first);
  std::sort(order.begin(), order.end());  // the same triangles whatever the hashing order
  // Per point, the faces using it: two at most matter.
  constexpr std::uint32_t kNone = UINT32_MAX, kMany = UINT32_MAX - 1;
  std::vector<std::array<std::uint32_t, 2>> point_faces(drop_edge_points ? positions.size() : 0, {kNone, kNone});
  for (std::uint32_t face : order) {
    FaceGroup& g = groups[face];
    std::vector<Triangle> tris;
    Vec3 normal{};
    for (std::size_t t : g.members) {
      const Triangle& tri = mesh.triangles[t];
      tris.push_back(tri);
      normal = normal + cross(positions[tri[1]] - positions[tri[0]], positions[tri[2]] - positions[tri[0]]);
      g.area += area(positions, tri);
      for (std::uint32_t p : tri) {
        if (!drop_edge_points) break;
        auto& pf = point_faces[p];
        if (pf[0] == kNone || pf[0] == face) pf[0] = face;
        else if (pf[1] == kNone || pf[1] == face) pf[1] = face;
        else pf[1] = kMany;
      }
    }
    g.border = borderEdges(tris);
    const Vec3 n = normalized(normal);
    if (n == Vec3{}) continue;
    g.plane = {n, dot(n, positions[tris[0][0]])};
    g.planar = true;
    for (const Triangle& tri : tris) {
      for (std::uint32_t p : tri) g.planar = g.planar && std::abs(g.plane.distance(positions[p])) <= eps;
      const Vec3 c = cross(positions[tri[1]] - positions[tri[0]], positions[tri[2]] - positions[tri[0]]);
      g.planar = g.planar && dot(c, n) >= -eps * eps;
    }
  }
  // A point to drop: on the outline of exactly two planar faces, once in each, between the same two
  // neighbours (in opposite directions), and on the straight line between them.
  std::vector<std::uint32_t> next_of(drop_edge_points ? positions.size() : 0, kNone);
  std::vector<char> drop(next_of.size(), 0);
  if (drop_edge_points) {
    std::unordered_map<std::uint64_t, std::array<std::uint32_t, 4>> links;  // (face, point) -> in, out, count in, out
    auto key = [](std::uint32_t face, std::uint32_t p) { return (static_cast<std::uint64_t>(face) << 32) | p; };
    for (std::uint32_t face : order)
      for (const auto& [a, b] : groups[face].border) {
        auto& out = links.try_emplace(key(face, a), std::array<std::uint32_t, 4>{kNone, kNone, 0, 0}).first->second;
        out[1] = b;
        ++out[3];
        auto& in = links.try_emplace(key(face, b), std::array<std::uint32_t, 4>{kNone, kNone, 0, 0}).first->second;
        in[0] = a;
        ++in[2];
      }
    for (std::uint32_t p = 0; p < point_faces.size(); ++p) {
      const auto [f, g] = point_faces[p];
      if (f == kNone || g == kNone || g == kMany || !groups[f].planar || !groups[g].planar) continue;
      const auto lf = links.find(key(f, p)), lg = links.find(key(g, p));
      if (lf == links.end() || lg == links.end()) continue;
      const auto& a = lf->second;
      const auto& b = lg->second;
      if (a[2] != 1 || a[3] != 1 || b[2] != 1 || b[3] != 1 || a[0] != b[1] || a[1] != b[0]) continue;
      const Vec3 u = positions[a[0]], w = positions[a[1]], v = positions[p];
      const Vec3 uw = w - u;
      const double len2 = dot(uw, uw);
      const double along = dot(v - u, uw);
      if (len2 == 0.0 || along <= 0.0 || along >= len2) continue;
      if (length(cross(v - u, uw)) > eps * std::sqrt(len2)) continue;
      drop[p] = 1;
    }
  }
  std::vector<char> dropped(mesh.triangles.size(), 0);
  Triangles added;
  bool gave_up_points = false;
  for (std::uint32_t face : order) {
    const FaceGroup& g = groups[face];
    if (!g.planar) continue;
    // The outline without the dropped points; each dropped point's next along this face's outline.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> outline;
    bool any_dropped = false;
    if (drop_edge_points) {
      for (const auto& [a, b] : g.border) next_of[a] = b;
      for (const auto& [a, b] : g.border) {
        if (drop[a]) {
          any_dropped = true;
          continue;
        }
        std::uint32_t to = b;
        for (std::size_t guard = 0; drop[to] && guard <= g.border.size(); ++guard) to = next_of[to];
        if (drop[to]) return false;
        outline.push_back({a, to});
      }
      std::sort(outline.begin(), outline.end());
    } else {
      outline = g.border;
    }
    if (!any_dropped && (g.members.size() <= 2 || outline.size() >= g.members.size() + 2)) continue;
    const std::size_t positions_before = positions.size();
    std::vector<Triangle> fresh;
    std::vector<std::uint32_t> fresh_face;
    addCap(outline, g.plane, positions, fresh, fresh_face, face);
    double new_area = 0.0;
    for (const Triangle& tri : fresh) new_area += area(positions, tri);
    const bool same = positions.size() == positions_before && (any_dropped || fresh.size() < g.members.size()) &&
                      borderEdges(fresh) == outline && std::abs(new_area - g.area) <= 1e-7 * g.area + eps * eps;
    if (!same) {
      positions.resize(positions_before);
      if (any_dropped) gave_up_points = true;
      continue;
    }
    for (std::size_t t : g.members) dropped[t] = 1;
    for (const Triangle& tri : fresh) added.add(tri, face);
  }
  if (gave_up_points) return false;
  if (added.triangles.empty()) return true;
  Triangles kept;
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
    if (!dropped[t]) kept.add(mesh.triangles[t], mesh.face[t]);
  for (std::size_t t = 0; t < added.triangles.size(); ++t) kept.add(added.triangles[t], added.face[t]);
  mesh = std::move(kept);
  return true;
}

void mergeFaces(std::vector<Vec3>& positions, Triangles& mesh, double eps) {
  if (!mergeFacesOnce(positions, mesh, eps, true)) mergeFacesOnce(positions, mesh, eps, false);
}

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
  mergeFaces(work.positions, result, eps);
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
