#include "ifcengine/mesh/plane_clip.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "ifcengine/mesh/mesh_tools.h"
#include "ifcengine/mesh/polygon_triangulation.h"

namespace ifcengine {
namespace {

// Side of a position: -1 below (kept), 0 on the plane, +1 above (removed).
std::vector<int> classify(const std::vector<Vec3>& positions, const Plane& plane, double eps,
                          std::vector<double>& distance) {
  std::vector<int> side(positions.size());
  distance.resize(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    distance[i] = plane.distance(positions[i]);
    side[i] = distance[i] < -eps ? -1 : (distance[i] > eps ? 1 : 0);
  }
  return side;
}

std::uint64_t edgeKey(std::uint32_t a, std::uint32_t b) {
  return (static_cast<std::uint64_t>(a) << 32) | b;
}

// The part of welded triangles below the plane, with new positions where edges cross it.
struct ClipWork {
  WeldedMesh& mesh;
  const std::vector<int>& side;
  const std::vector<double>& distance;
  std::vector<Triangle> kept;
  std::vector<std::uint32_t> kept_face;
  std::unordered_map<std::uint64_t, std::uint32_t> crossing;  // edge (lower id first) -> position
  std::vector<bool> on_plane;                                 // per position
  std::uint32_t first_cut_face = UINT32_MAX;

  std::uint32_t crossingPoint(std::uint32_t a, std::uint32_t b) {
    if (a > b) std::swap(a, b);  // same arithmetic from both triangles of the edge
    auto [it, inserted] = crossing.try_emplace(edgeKey(a, b), 0);
    if (inserted) {
      const double t = distance[a] / (distance[a] - distance[b]);
      const Vec3 pa = mesh.positions[a], pb = mesh.positions[b];
      it->second = static_cast<std::uint32_t>(mesh.positions.size());
      mesh.positions.push_back(pa + (pb - pa) * t);
      on_plane.push_back(true);
    }
    return it->second;
  }

  void clipTriangle(std::size_t t, const Plane& plane) {
    const Triangle tri = mesh.triangles[t];
    const int s0 = side[tri[0]], s1 = side[tri[1]], s2 = side[tri[2]];
    const std::uint32_t face = mesh.triangle_face[t];
    const bool any_below = s0 < 0 || s1 < 0 || s2 < 0;
    const bool any_above = s0 > 0 || s1 > 0 || s2 > 0;
    if (!any_below && !any_above) {
      // In the plane: a boundary of the kept part only where it faces the removed side.
      const Vec3 n = cross(mesh.positions[tri[1]] - mesh.positions[tri[0]],
                           mesh.positions[tri[2]] - mesh.positions[tri[0]]);
      if (dot(n, plane.normal) > 0.0) keep(tri, face);
      return;
    }
    if (!any_above) return keep(tri, face);
    if (first_cut_face == UINT32_MAX && any_below) first_cut_face = face;
    if (!any_below) return;
    // Walk the triangle: keep corners not above, insert a point where an edge crosses strictly.
    std::array<std::uint32_t, 4> polygon{};
    std::size_t count = 0;
    for (int i = 0; i < 3; ++i) {
      const std::uint32_t a = tri[i], b = tri[(i + 1) % 3];
      if (side[a] <= 0) polygon[count++] = a;
      if (side[a] * side[b] < 0) polygon[count++] = crossingPoint(a, b);
    }
    for (std::size_t i = 1; i + 1 < count; ++i) keep({polygon[0], polygon[i], polygon[i + 1]}, face);
  }

  void keep(const Triangle& tri, std::uint32_t face) {
    kept.push_back(tri);
    kept_face.push_back(face);
  }
};

}  // namespace

std::vector<std::pair<std::uint32_t, std::uint32_t>> borderEdges(const std::vector<Triangle>& triangles) {
  std::unordered_map<std::uint64_t, int> balance;
  balance.reserve(triangles.size() * 3);
  for (const Triangle& tri : triangles)
    for (int i = 0; i < 3; ++i) {
      const std::uint32_t a = tri[i], b = tri[(i + 1) % 3];
      if (a < b) ++balance[edgeKey(a, b)];
      else --balance[edgeKey(b, a)];
    }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> border;
  for (const auto& [key, count] : balance) {
    const auto a = static_cast<std::uint32_t>(key >> 32), b = static_cast<std::uint32_t>(key);
    for (int i = 0; i < count; ++i) border.emplace_back(a, b);
    for (int i = 0; i < -count; ++i) border.emplace_back(b, a);
  }
  std::sort(border.begin(), border.end());  // deterministic order for the triangulation
  return border;
}

void addCap(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& border, const Plane& plane,
            std::vector<Vec3>& positions, std::vector<Triangle>& triangles,
            std::vector<std::uint32_t>& triangle_face, std::uint32_t cap_face) {
  // Plane frame (u, v, normal) right-handed, so counter-clockwise in (u, v) faces along the normal.
  const Vec3 n = plane.normal;
  const Vec3 helper = std::abs(n.x) < 0.6 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
  const Vec3 u = normalized(cross(helper, n));
  const Vec3 v = cross(n, u);
  // Chain the border edges into closed loops; inside is decided by parity, so any way of
  // splitting a vertex where loops touch gives the same region.
  std::unordered_multimap<std::uint32_t, std::uint32_t> next;
  for (const auto& [a, b] : border) next.emplace(a, b);
  std::vector<Loop2> loops;
  std::vector<std::uint32_t> global;  // triangulation point number -> position id
  for (const auto& start_edge : border) {
    auto first = next.find(start_edge.first);
    if (first == next.end()) continue;  // edge already used by an earlier loop
    Loop2 loop;
    std::uint32_t at = start_edge.first;
    for (auto it = first; it != next.end(); it = next.find(at)) {
      loop.push_back({dot(positions[at], u), dot(positions[at], v)});
      global.push_back(at);
      at = it->second;
      next.erase(it);
      if (at == start_edge.first) break;
    }
    loops.push_back(std::move(loop));
  }
  const PolygonTriangulation cap = triangulatePolygon(loops);
  for (const Point2& extra : cap.extra_points) {
    global.push_back(static_cast<std::uint32_t>(positions.size()));
    positions.push_back(u * extra.x + v * extra.y + n * plane.offset);
  }
  for (const auto& tri : cap.triangles) {
    triangles.push_back({global[tri[0]], global[tri[1]], global[tri[2]]});
    triangle_face.push_back(cap_face);
  }
}

PlaneClipResult clipByPlane(const Mesh& solid, const Plane& plane, double eps) {
  if (!allFinite(solid) || !isFinite(plane.normal) || !std::isfinite(plane.offset))
    return {solid, PlaneClipOutcome::kOpenInput};
  WeldedMesh welded = weldMesh(solid, eps);
  std::vector<double> distance;
  const std::vector<int> side = classify(welded.positions, plane, eps, distance);
  const bool any_below = std::any_of(side.begin(), side.end(), [](int s) { return s < 0; });
  const bool any_above = std::any_of(side.begin(), side.end(), [](int s) { return s > 0; });
  if (!any_above) return {solid, PlaneClipOutcome::kUnchanged};
  if (!any_below) return {Mesh{}, PlaneClipOutcome::kRemoved};

  ClipWork work{welded, side, distance, {}, {}, {}, {}, UINT32_MAX};
  work.on_plane.resize(welded.positions.size());
  for (std::size_t i = 0; i < side.size(); ++i) work.on_plane[i] = side[i] == 0;
  for (std::size_t t = 0; t < welded.triangles.size(); ++t) work.clipTriangle(t, plane);

  // Every border edge of the kept part must lie in the plane; otherwise the input was not closed.
  const auto border = borderEdges(work.kept);
  for (const auto& [a, b] : border)
    if (!work.on_plane[a] || !work.on_plane[b]) return {solid, PlaneClipOutcome::kOpenInput};

  std::vector<MeshFace> faces = solid.faces;
  if (faces.empty()) faces.push_back({});
  const MeshFace cap_colour = work.first_cut_face < faces.size() ? faces[work.first_cut_face] : faces[0];
  const auto cap_face = static_cast<std::uint32_t>(faces.size());
  faces.push_back(cap_colour);
  if (!border.empty())
    addCap(border, plane, welded.positions, work.kept, work.kept_face, cap_face);
  return {assembleMesh(welded.positions, work.kept, work.kept_face, faces, eps),
          PlaneClipOutcome::kClipped};
}

}  // namespace ifcengine
