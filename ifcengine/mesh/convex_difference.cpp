#include "ifcengine/mesh/convex_difference.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "ifcengine/mesh/mesh_ops.h"
#include "ifcengine/mesh/mesh_tools.h"
#include "ifcengine/mesh/plane_clip.h"
#include "ifcengine/mesh/polygon_triangulation.h"

namespace ifcengine {
namespace {

// Solids above this many points take the general path: the convexity test is O(planes x points).
constexpr std::size_t kMaxPoints = 256;
// Two face normals closer than this (1 - cosine) count as parallel.
constexpr double kParallel = 1e-9;

struct SolidFace {
  Plane plane;
  std::vector<Vec3> loop;                 // the face's border, outward counter-clockwise
  std::vector<std::uint32_t> triangles;   // into the solid's welded triangles
  std::uint32_t tag = 0;                  // face number within the solid
};

struct ConvexSolid {
  WeldedMesh welded;
  std::vector<SolidFace> faces;
  Box3 box;
};

std::uint64_t edgeKey(std::uint32_t a, std::uint32_t b) { return (std::uint64_t{a} << 32) | b; }

// The border of a set of triangles as one loop of position ids, or empty when it is not one loop.
std::vector<std::uint32_t> borderLoop(const WeldedMesh& w, const std::vector<std::uint32_t>& triangles) {
  std::unordered_map<std::uint64_t, int> inner;
  for (std::uint32_t t : triangles)
    for (int i = 0; i < 3; ++i) ++inner[edgeKey(w.triangles[t][i], w.triangles[t][(i + 1) % 3])];
  std::unordered_map<std::uint32_t, std::uint32_t> next;
  for (std::uint32_t t : triangles)
    for (int i = 0; i < 3; ++i) {
      const std::uint32_t a = w.triangles[t][i], b = w.triangles[t][(i + 1) % 3];
      if (inner.count(edgeKey(b, a))) continue;
      if (!next.emplace(a, b).second) return {};  // two border edges leave one point
    }
  if (next.size() < 3) return {};
  std::vector<std::uint32_t> loop;
  std::uint32_t p = next.begin()->first;
  do {
    loop.push_back(p);
    auto it = next.find(p);
    if (it == next.end() || loop.size() > next.size()) return {};
    p = it->second;
  } while (p != loop.front());
  if (loop.size() != next.size()) return {};  // several loops: a face with a hole
  return loop;
}

std::optional<ConvexSolid> convexSolid(const Mesh& mesh, double eps) {
  if (!allFinite(mesh)) return std::nullopt;
  ConvexSolid s;
  s.welded = weldMesh(mesh, eps);
  const WeldedMesh& w = s.welded;
  if (w.positions.size() > kMaxPoints || w.triangles.size() < 4 || !closedTriangles(w.triangles) ||
      signedVolume(w) <= 0.0)
    return std::nullopt;
  for (std::uint32_t t = 0; t < w.triangles.size(); ++t) {
    const Triangle& tri = w.triangles[t];
    const Vec3 n = normalized(cross(w.positions[tri[1]] - w.positions[tri[0]], w.positions[tri[2]] - w.positions[tri[0]]));
    if (n == Vec3{}) return std::nullopt;
    const Plane plane{n, dot(n, w.positions[tri[0]])};
    auto face = std::find_if(s.faces.begin(), s.faces.end(), [&](const SolidFace& f) {
      return dot(f.plane.normal, n) > 1.0 - kParallel && std::abs(f.plane.offset - plane.offset) <= eps;
    });
    if (face == s.faces.end()) {
      face = s.faces.insert(s.faces.end(), SolidFace{plane, {}, {}, w.triangle_face[t]});
    } else if (face->tag != w.triangle_face[t]) {
      return std::nullopt;  // one plane, two faces: their border would be lost
    }
    face->triangles.push_back(t);
  }
  if (s.faces.size() < 4) return std::nullopt;
  for (SolidFace& f : s.faces) {
    for (const Vec3& p : w.positions)
      if (f.plane.distance(p) > eps) return std::nullopt;  // a point beyond a face plane: not convex
    const std::vector<std::uint32_t> loop = borderLoop(w, f.triangles);
    if (loop.empty()) return std::nullopt;
    for (std::uint32_t id : loop) f.loop.push_back(w.positions[id]);
  }
  for (const Vec3& p : w.positions) s.box.add(p);
  return s;
}

// Sutherland-Hodgman step: the part of a convex polygon on the kept side of `plane` (within eps).
std::vector<Vec3> clip(const std::vector<Vec3>& polygon, const Plane& plane, double eps) {
  std::vector<Vec3> out;
  out.reserve(polygon.size() + 1);
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Vec3& a = polygon[i];
    const Vec3& b = polygon[(i + 1) % polygon.size()];
    const double da = plane.distance(a), db = plane.distance(b);
    if (da <= eps) out.push_back(a);
    if ((da < -eps && db > eps) || (da > eps && db < -eps)) out.push_back(a + (b - a) * (da / (da - db)));
  }
  return out;
}

bool liesOn(const std::vector<Vec3>& polygon, const Plane& plane, double eps) {
  return std::all_of(polygon.begin(), polygon.end(), [&](const Vec3& p) { return std::abs(plane.distance(p)) <= eps; });
}

// Drops consecutive points within eps; empty when what is left bounds no area wider than eps.
std::vector<Vec3> region(std::vector<Vec3> polygon, double eps) {
  std::vector<Vec3> out;
  for (const Vec3& p : polygon)
    if (out.empty() || length(p - out.back()) > eps) out.push_back(p);
  while (out.size() > 1 && length(out.front() - out.back()) <= eps) out.pop_back();
  if (out.size() < 3) return {};
  double perimeter = 0.0;
  for (std::size_t i = 0; i < out.size(); ++i) perimeter += length(out[(i + 1) % out.size()] - out[i]);
  if (0.5 * length(newellNormal(out)) <= eps * perimeter) return {};
  return out;
}

// Q: the part of host face `f` inside `tool`. A tool plane that holds f keeps all of it when it
// faces the same way (the tool lies inside the host there) and none when it faces the other way
// (the tool only touches the host from outside).
std::vector<Vec3> hostFaceInsideTool(const SolidFace& f, const ConvexSolid& tool, double eps) {
  std::vector<Vec3> q = f.loop;
  for (const SolidFace& p : tool.faces) {
    const double c = dot(f.plane.normal, p.plane.normal);
    if (std::abs(c) > 1.0 - kParallel && liesOn(f.loop, p.plane, eps)) {
      if (c < 0.0) return {};
      continue;
    }
    q = clip(q, p.plane, eps);
    if (q.size() < 3) return {};
  }
  return region(std::move(q), eps);
}

// R: the part of tool face `p` inside the host; none when p lies in a host face plane (it is on the
// host's surface, not inside).
std::vector<Vec3> toolFaceInsideHost(const SolidFace& p, const ConvexSolid& host, double eps) {
  std::vector<Vec3> r = p.loop;
  for (const SolidFace& f : host.faces) {
    if (std::abs(dot(f.plane.normal, p.plane.normal)) > 1.0 - kParallel && liesOn(p.loop, f.plane, eps)) return {};
    r = clip(r, f.plane, eps);
    if (r.size() < 3) return {};
  }
  return region(std::move(r), eps);
}

double segmentParameter(const Vec3& a, const Vec3& b, const Vec3& x) {
  const Vec3 d = b - a;
  const double dd = dot(d, d);
  return dd > 0.0 ? dot(x - a, d) / dd : 0.0;
}

// Points and triangles of the result before welding.
struct Soup {
  std::vector<Vec3> points;
  std::vector<Triangle> triangles;
  std::vector<std::uint32_t> tags;

  std::uint32_t add(const Vec3& p) {
    points.push_back(p);
    return static_cast<std::uint32_t>(points.size() - 1);
  }
};

// Triangulates loops of soup point ids in the plane with normal `n` (counter-clockwise around n
// for the outer loop); false when the triangulation needs points of its own (crossing loops).
bool addLoops(Soup& soup, const std::vector<std::vector<std::uint32_t>>& loops, const Vec3& n, bool reverse,
              std::uint32_t tag) {
  const Vec3 helper = std::abs(n.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
  const Vec3 u = normalized(cross(helper, n));
  const Vec3 v = cross(n, u);
  const Vec3 o = soup.points[loops[0][0]];
  std::vector<Loop2> flat;
  std::vector<std::uint32_t> id_of;
  for (const auto& loop : loops) {
    Loop2& l = flat.emplace_back();
    for (std::uint32_t id : loop) {
      const Vec3 d = soup.points[id] - o;
      l.push_back({dot(d, u), dot(d, v)});
      id_of.push_back(id);
    }
  }
  const PolygonTriangulation tri = triangulatePolygon(flat);
  if (!tri.extra_points.empty()) return false;
  for (const auto& t : tri.triangles) {
    if (reverse) soup.triangles.push_back({id_of[t[0]], id_of[t[2]], id_of[t[1]]});
    else soup.triangles.push_back({id_of[t[0]], id_of[t[1]], id_of[t[2]]});
    soup.tags.push_back(tag);
  }
  return true;
}

// Host face `f` minus the regions `qs` (disjoint, inside f): f's border with the points where a
// region touches it, and the regions as holes, so that both faces of an edge carry its points.
bool addCutHostFace(Soup& soup, const SolidFace& f, const std::vector<std::vector<Vec3>>& qs, double eps) {
  struct Insertion {
    double t;
    std::uint32_t id;
  };
  std::vector<std::uint32_t> corner(f.loop.size());
  for (std::size_t i = 0; i < f.loop.size(); ++i) corner[i] = soup.add(f.loop[i]);
  std::vector<std::vector<Insertion>> on_edge(f.loop.size());
  std::vector<std::vector<std::uint32_t>> loops(1);
  for (const std::vector<Vec3>& q : qs) {
    std::vector<std::uint32_t>& hole = loops.emplace_back();
    for (const Vec3& x : q) {
      std::uint32_t id = UINT32_MAX;
      for (std::size_t i = 0; i < f.loop.size() && id == UINT32_MAX; ++i)
        if (length(x - f.loop[i]) <= eps) id = corner[i];
      for (std::size_t i = 0; i < f.loop.size() && id == UINT32_MAX; ++i) {
        const Vec3& a = f.loop[i];
        const Vec3& b = f.loop[(i + 1) % f.loop.size()];
        const double t = segmentParameter(a, b, x);
        if (t <= 0.0 || t >= 1.0 || length(a + (b - a) * t - x) > eps) continue;
        for (const Insertion& known : on_edge[i])
          if (length(soup.points[known.id] - x) <= eps) id = known.id;
        if (id == UINT32_MAX) {
          id = soup.add(x);
          on_edge[i].push_back({t, id});
        }
      }
      if (id == UINT32_MAX) id = soup.add(x);
      hole.push_back(id);
    }
  }
  for (std::size_t i = 0; i < f.loop.size(); ++i) {
    loops[0].push_back(corner[i]);
    std::sort(on_edge[i].begin(), on_edge[i].end(), [](const Insertion& l, const Insertion& r) { return l.t < r.t; });
    for (const Insertion& p : on_edge[i]) loops[0].push_back(p.id);
  }
  return addLoops(soup, loops, f.plane.normal, false, f.tag);
}

// A face plane of `a` with all of `b` more than eps beyond it.
bool separatedBy(const ConvexSolid& a, const ConvexSolid& b, double eps) {
  return std::any_of(a.faces.begin(), a.faces.end(), [&](const SolidFace& f) {
    return std::all_of(b.welded.positions.begin(), b.welded.positions.end(),
                       [&](const Vec3& p) { return f.plane.distance(p) > eps; });
  });
}

// The tools lie apart from each other, so that their regions on a face never meet.
bool toolsApart(const std::vector<ConvexSolid>& tools, double eps) {
  for (std::size_t i = 0; i < tools.size(); ++i)
    for (std::size_t j = i + 1; j < tools.size(); ++j)
      if (boxesOverlap(tools[i].box, tools[j].box, eps) && !separatedBy(tools[i], tools[j], eps) &&
          !separatedBy(tools[j], tools[i], eps))
        return false;
  return true;
}

}  // namespace

std::optional<Mesh> subtractConvexTools(const Mesh& host, std::span<const Mesh* const> tools,
                                        std::span<const std::uint32_t> tool_tag_base,
                                        const std::vector<MeshFace>& face_table, double eps) {
  if (tools.empty() || tools.size() != tool_tag_base.size()) return std::nullopt;
  const std::optional<ConvexSolid> h = convexSolid(host, eps);
  if (!h) return std::nullopt;
  std::vector<ConvexSolid> solids;
  solids.reserve(tools.size());
  for (const Mesh* tool : tools) {
    std::optional<ConvexSolid> t = convexSolid(*tool, eps);
    if (!t) return std::nullopt;
    solids.push_back(std::move(*t));
  }
  if (!toolsApart(solids, eps)) return std::nullopt;

  Soup soup;
  soup.points = h->welded.positions;  // the untouched host faces keep their triangles over these
  for (const SolidFace& f : h->faces) {
    std::vector<std::vector<Vec3>> qs;
    for (const ConvexSolid& t : solids)
      if (std::vector<Vec3> q = hostFaceInsideTool(f, t, eps); !q.empty()) qs.push_back(std::move(q));
    if (qs.empty()) {
      for (std::uint32_t t : f.triangles) {
        soup.triangles.push_back(h->welded.triangles[t]);
        soup.tags.push_back(f.tag);
      }
    } else if (!addCutHostFace(soup, f, qs, eps)) {
      return std::nullopt;
    }
  }
  for (std::size_t k = 0; k < solids.size(); ++k)
    for (const SolidFace& p : solids[k].faces) {
      const std::vector<Vec3> r = toolFaceInsideHost(p, *h, eps);
      if (r.empty()) continue;
      std::vector<std::vector<std::uint32_t>> loops(1);
      for (const Vec3& x : r) loops[0].push_back(soup.add(x));
      if (!addLoops(soup, loops, p.plane.normal, true, tool_tag_base[k] + p.tag)) return std::nullopt;
    }

  // The faces met along cut edges computed their points apart: weld them, then check the seams.
  std::vector<Vec3> positions;
  const std::vector<std::uint32_t> ids = weldPoints(soup.points, eps, positions);
  std::vector<Triangle> triangles;
  std::vector<std::uint32_t> tags;
  triangles.reserve(soup.triangles.size());
  tags.reserve(soup.triangles.size());
  for (std::size_t t = 0; t < soup.triangles.size(); ++t) {
    const Triangle tri{ids[soup.triangles[t][0]], ids[soup.triangles[t][1]], ids[soup.triangles[t][2]]};
    if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2]) continue;
    triangles.push_back(tri);
    tags.push_back(std::min<std::uint32_t>(soup.tags[t], static_cast<std::uint32_t>(face_table.size() - 1)));
  }
  Mesh mesh;
  mesh.tolerance = eps;
  if (triangles.empty()) return mesh;  // the tools cover the host
  if (!closedTriangles(triangles) || signedVolume(WeldedMesh{positions, triangles, tags}) <= 0.0) return std::nullopt;
  Box3 box;
  for (const Vec3& p : positions) box.add(p);
  mesh = assembleMesh(positions, std::move(triangles), std::move(tags), face_table, Tolerance::forBox(box).length);
  mesh.tolerance = eps;
  return mesh;
}

}  // namespace ifcengine
