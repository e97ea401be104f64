#include "ifcengine/mesh/open_cut.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ifcengine/mesh/convex_cut.h"
#include "ifcengine/mesh/mesh_tools.h"
#include "ifcengine/mesh/plane_clip.h"

namespace ifcengine {
namespace {

// Tools above this many points are not taken: the convexity test is O(planes x points).
constexpr std::size_t kMaxToolPoints = 256;

// The part of a convex polygon on the side of `plane` that `keep_above` names; points within eps
// of the plane count as on both sides.
std::vector<Vec3> clipSide(const std::vector<Vec3>& polygon, const Plane& plane, bool keep_above, double eps) {
  std::vector<Vec3> out;
  out.reserve(polygon.size() + 1);
  const double sign = keep_above ? -1.0 : 1.0;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Vec3& a = polygon[i];
    const Vec3& b = polygon[(i + 1) % polygon.size()];
    const double da = sign * plane.distance(a), db = sign * plane.distance(b);
    if (da <= eps) out.push_back(a);
    if ((da < -eps && db > eps) || (da > eps && db < -eps)) out.push_back(a + (b - a) * (da / (da - db)));
  }
  return out.size() >= 3 ? out : std::vector<Vec3>{};
}

struct Soup {
  std::vector<Vec3> points;
  std::vector<Triangle> triangles;
  std::vector<std::uint32_t> faces;

  void addFan(const std::vector<Vec3>& polygon, std::uint32_t face) {
    const auto base = static_cast<std::uint32_t>(points.size());
    points.insert(points.end(), polygon.begin(), polygon.end());
    for (std::uint32_t i = 1; i + 1 < polygon.size(); ++i) {
      triangles.push_back({base, base + i, base + i + 1});
      faces.push_back(face);
    }
  }
};

// Splits one triangle by the tool: its pieces outside the tool go to the soup, the triangle itself
// when the tool leaves it whole. A piece that lies in a tool plane is outside when it faces against
// the plane's normal (the surface touches the tool from outside) and inside when it faces along it
// (the surface runs on the tool's boundary, as a wall face flush with its opening does).
void cutTriangle(const Triangle& ids, const std::vector<Vec3>& corners, const std::vector<Plane>& planes,
                 std::uint32_t face, double eps, Soup& soup) {
  const Vec3 normal = cross(corners[1] - corners[0], corners[2] - corners[0]);
  std::vector<Vec3> inside = corners;
  bool whole = true;
  auto keep = [&](const std::vector<Vec3>& piece) {
    if (!whole) {
      soup.addFan(piece, face);
      return;
    }
    soup.triangles.push_back(ids);
    soup.faces.push_back(face);
  };
  for (const Plane& p : planes) {
    double lo = INFINITY, hi = -INFINITY;
    for (const Vec3& c : inside) {
      lo = std::min(lo, p.distance(c));
      hi = std::max(hi, p.distance(c));
    }
    if (lo >= -eps && hi <= eps) {
      if (dot(normal, p.normal) < 0.0) return keep(inside);
      continue;
    }
    if (lo >= -eps) return keep(inside);
    if (hi <= eps) continue;
    if (std::vector<Vec3> above = clipSide(inside, p, true, eps); !above.empty()) soup.addFan(above, face);
    inside = clipSide(inside, p, false, eps);
    whole = false;
    if (inside.empty()) return;
  }
}

}  // namespace

std::optional<Mesh> cutSurfaceByConvexSolid(const Mesh& surface, const Mesh& tool, double eps) {
  if (!allFinite(surface) || !allFinite(tool)) return std::nullopt;
  WeldedMesh t = weldMesh(tool, eps);
  if (t.positions.size() > kMaxToolPoints || t.triangles.size() < 4 || !closedTriangles(t.triangles))
    return std::nullopt;
  const double volume = signedVolume(t);
  if (volume == 0.0) return std::nullopt;
  if (volume < 0.0)  // inside out: what it bounds is still the convex region
    for (Triangle& tri : t.triangles) std::swap(tri[1], tri[2]);
  const std::vector<Plane> planes = convexPlanes(t, eps);
  if (planes.size() < 4) return std::nullopt;
  Box3 tool_box;
  for (const Vec3& p : t.positions) tool_box.add(p);

  const WeldedMesh s = weldMesh(surface, eps);
  Soup soup;
  soup.points = s.positions;  // triangles the tool leaves alone keep their points
  for (std::size_t i = 0; i < s.triangles.size(); ++i) {
    const Triangle& tri = s.triangles[i];
    const std::vector<Vec3> corners{s.positions[tri[0]], s.positions[tri[1]], s.positions[tri[2]]};
    Box3 box;
    for (const Vec3& c : corners) box.add(c);
    if (boxesOverlap(box, tool_box, eps)) {
      cutTriangle(tri, corners, planes, s.triangle_face[i], eps, soup);
    } else {
      soup.triangles.push_back(tri);
      soup.faces.push_back(s.triangle_face[i]);
    }
  }
  std::vector<MeshFace> faces = surface.faces;
  if (faces.empty()) faces.push_back({});
  std::vector<Vec3> positions;
  const std::vector<std::uint32_t> ids = weldPoints(soup.points, eps, positions);
  for (Triangle& tri : soup.triangles)
    for (std::uint32_t& p : tri) p = ids[p];
  Mesh mesh = assembleMesh(positions, std::move(soup.triangles), std::move(soup.faces), faces, eps);
  mesh.tolerance = std::max(surface.tolerance, eps);
  return mesh;
}

}  // namespace ifcengine
