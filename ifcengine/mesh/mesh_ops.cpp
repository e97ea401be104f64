/*
 * Builds and edits Mesh values in place. Polygons with holes are flattened into a frame of their
 * own plane, triangulated, and appended as triangles tagged with a conceptual face number; whole
 * meshes are transformed, appended, coloured, measured and welded. Vertices are appended without
 * sharing, and indices and triangle_face grow together, one face number per three indices. weldMap
 * is the shared step behind weldVertices and isClosed, so both agree on which vertices coincide.
 */
#include "ifcengine/mesh/mesh_ops.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "ifcengine/mesh/polygon_triangulation.h"

namespace ifcengine {

void Box3::add(const Vec3& p) {
  // An invalid box's zero corners are not part of it, so the first point sets both corners instead
  // of being merged with them.
  if (!valid) {
    min = max = p;
    valid = true;
    return;
  }
  min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
  max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
}

// Each term sums an edge's projection onto one coordinate plane. For the unit square
// (0,0,0),(1,0,0),(1,1,0),(0,1,0), n.z is 0+0+2+0 = 2, twice the area, pointing +z for this
// counter-clockwise order.
Vec3 newellNormal(const Loop3& loop) {
  Vec3 n{};
  const std::size_t count = loop.size();
  for (std::size_t i = 0; i < count; ++i) {
    const Vec3& a = loop[i];
    const Vec3& b = loop[(i + 1) % count];
    n.x += (a.y - b.y) * (a.z + b.z);
    n.y += (a.z - b.z) * (a.x + b.x);
    n.z += (a.x - b.x) * (a.y + b.y);
  }
  return n;
}

std::uint32_t addFace(Mesh& mesh) {
  mesh.faces.push_back({});
  // The returned number indexes mesh.faces and is what triangle_face entries hold.
  return static_cast<std::uint32_t>(mesh.faces.size() - 1);
}

std::uint32_t addVertex(Mesh& mesh, const Vec3& p) {
  mesh.vertices.push_back(p);
  return static_cast<std::uint32_t>(mesh.vertices.size() - 1);
}

void addTriangle(Mesh& mesh, std::uint32_t face, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  // The index and face pushes are skipped together, so triangle_face keeps one entry per triangle.
  if (a == b || b == c || a == c) return;
  mesh.indices.insert(mesh.indices.end(), {a, b, c});
  mesh.triangle_face.push_back(face);
}

namespace {

// Orthonormal frame (u, v) of the plane with normal n, so that (u, v, n) is right-handed.
void planeFrame(const Vec3& n, Vec3& u, Vec3& v) {
  // The helper is kept away from n's direction so that the cross product cannot vanish; n must be
  // unit length for u and v to be unit length.
  const Vec3 helper = std::abs(n.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
  u = normalized(cross(helper, n));
  v = cross(n, u);
}

}  // namespace

std::size_t addPolygon(Mesh& mesh, std::uint32_t face, const std::vector<Loop3>& loops) {
  if (loops.empty() || loops[0].size() < 3) return 0;
  const Vec3 n = normalized(newellNormal(loops[0]));
  if (n == Vec3{}) return 0;
  const std::uint32_t base = static_cast<std::uint32_t>(mesh.vertices.size());
  // A lone triangle needs no projection or triangulation; its corners are added as given.
  if (loops.size() == 1 && loops[0].size() == 3) {
    for (const Vec3& p : loops[0]) addVertex(mesh, p);
    addTriangle(mesh, face, base, base + 1, base + 2);
    return 1;
  }
  Vec3 u, v;
  planeFrame(n, u, v);
  // Triangulation indices are read as base + index. This holds only because every loop's points
  // are added first, loop by loop in order, and the extra points after them.
  const Vec3 o = loops[0][0];
  std::vector<Loop2> flat;
  flat.reserve(loops.size());
  for (const Loop3& loop : loops) {
    Loop2& l = flat.emplace_back();
    l.reserve(loop.size());
    for (const Vec3& p : loop) {
      addVertex(mesh, p);
      l.push_back({dot(p - o, u), dot(p - o, v)});
    }
  }
  const PolygonTriangulation tri = triangulatePolygon(flat);
  for (const Point2& e : tri.extra_points) addVertex(mesh, o + u * e.x + v * e.y);
  // The count is taken as a difference because addTriangle may skip triangles with repeated
  // corners.
  const std::size_t before = mesh.triangleCount();
  for (const auto& t : tri.triangles) addTriangle(mesh, face, base + t[0], base + t[1], base + t[2]);
  return mesh.triangleCount() - before;
}

void transformMesh(Mesh& mesh, const Transform& t) {
  for (Vec3& p : mesh.vertices) p = t.applyPoint(p);
  if (t.determinant() < 0.0) {
    // Swapping two corners reverses each triangle's winding, undoing the mirror's flip of outward
    // to inward.
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) std::swap(mesh.indices[i + 1], mesh.indices[i + 2]);
  }
  // The tolerance only grows. A scale of 1000 multiplies it by 1000, a scale of 0.5 leaves it as
  // it is, and a zero or non-finite scale leaves it untouched.
  const double scale = std::max({length(t.x), length(t.y), length(t.z)});
  if (scale > 0.0 && std::isfinite(scale)) mesh.tolerance *= std::max(1.0, scale);
}

void appendMesh(Mesh& into, const Mesh& part) {
  // The offsets are read before inserting. For example, with 10 vertices already in `into`, part
  // index 2 becomes 12.
  const std::uint32_t vbase = static_cast<std::uint32_t>(into.vertices.size());
  const std::uint32_t fbase = static_cast<std::uint32_t>(into.faces.size());
  into.vertices.insert(into.vertices.end(), part.vertices.begin(), part.vertices.end());
  into.faces.insert(into.faces.end(), part.faces.begin(), part.faces.end());
  into.indices.reserve(into.indices.size() + part.indices.size());
  for (std::uint32_t i : part.indices) into.indices.push_back(i + vbase);
  for (std::uint32_t f : part.triangle_face) into.triangle_face.push_back(f + fbase);
  into.tolerance = std::max(into.tolerance, part.tolerance);
}

void colorUncoloredFaces(Mesh& mesh, std::uint32_t rgba) {
  for (MeshFace& f : mesh.faces) {
    if (!f.has_color) {
      f.color = rgba;
      f.has_color = true;
    }
  }
}

Box3 boundingBox(const Mesh& mesh) {
  Box3 box;
  // Only vertices referenced by triangles count; a mesh without triangles gives an invalid box.
  for (std::uint32_t i : mesh.indices) box.add(mesh.vertices[i]);
  return box;
}

double signedVolume(const Mesh& mesh) {
  double v = 0.0;
  // Each a·(b×c) is six times the signed volume of the tetrahedron from the origin to the
  // triangle; the total equals the enclosed volume only for a closed mesh.
  for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
    const Vec3& a = mesh.vertices[mesh.indices[i]];
    const Vec3& b = mesh.vertices[mesh.indices[i + 1]];
    const Vec3& c = mesh.vertices[mesh.indices[i + 2]];
    v += dot(a, cross(b, c));
  }
  return v / 6.0;
}

namespace {

struct CellKey {
  std::int64_t x, y, z;
  bool operator==(const CellKey&) const = default;
};
struct CellHash {
  std::size_t operator()(const CellKey& k) const {
    // Unsigned, so that large cell numbers wrap instead of overflowing.
    return static_cast<std::size_t>(static_cast<std::uint64_t>(k.x) * 73856093u ^
                                    static_cast<std::uint64_t>(k.y) * 19349663u ^
                                    static_cast<std::uint64_t>(k.z) * 83492791u);
  }
};

// Vertex number -> representative after welding within tolerance (grid of cell size tolerance,
// neighbours searched in the 27 surrounding cells).
std::vector<std::uint32_t> weldMap(const Mesh& mesh) {
  // A zero or negative tolerance falls back to 1e-9.
  const double tol = mesh.tolerance > 0.0 ? mesh.tolerance : 1e-9;
  std::unordered_map<CellKey, std::vector<std::uint32_t>, CellHash> grid;
  grid.reserve(mesh.vertices.size());
  std::vector<std::uint32_t> rep(mesh.vertices.size());
  // Bounded before the conversion, which is undefined beyond the integer's range (and for NaN).
  auto cell = [tol](double c) -> std::int64_t {
    // The cell size equals tol, so a point within tol of p lies in p's cell or one of its 26
    // neighbours.
    const double q = std::floor(c / tol);
    if (q > -4e18 && q < 4e18) return static_cast<std::int64_t>(q);
    return q > 0.0 ? std::int64_t{4'000'000'000'000'000'000} : std::int64_t{-4'000'000'000'000'000'000};
  };
  for (std::uint32_t i = 0; i < mesh.vertices.size(); ++i) {
    const Vec3& p = mesh.vertices[i];
    const CellKey k{cell(p.x), cell(p.y), cell(p.z)};
    rep[i] = i;
    bool found = false;
    for (std::int64_t dx = -1; dx <= 1 && !found; ++dx)
      for (std::int64_t dy = -1; dy <= 1 && !found; ++dy)
        for (std::int64_t dz = -1; dz <= 1 && !found; ++dz) {
          auto it = grid.find({k.x + dx, k.y + dy, k.z + dz});
          if (it == grid.end()) continue;
          for (std::uint32_t j : it->second) {
            // Only representatives are stored in the grid, so every rep entry points to a vertex
            // that maps to itself, and no chains need following.
            if (length(mesh.vertices[j] - p) <= tol) {
              rep[i] = j;
              found = true;
              break;
            }
          }
        }
    // A vertex that matched is left out of the grid, so later vertices compare only against
    // representatives.
    if (!found) grid[k].push_back(i);
  }
  return rep;
}

}  // namespace

void weldVertices(Mesh& mesh) {
  const std::vector<std::uint32_t> rep = weldMap(mesh);
  std::vector<std::uint32_t> indices;
  std::vector<std::uint32_t> faces;
  indices.reserve(mesh.indices.size());
  // The vertices array is not compacted: welded-away vertices stay but are no longer referenced.
  for (std::size_t t = 0; t < mesh.triangleCount(); ++t) {
    const std::uint32_t a = rep[mesh.indices[3 * t]], b = rep[mesh.indices[3 * t + 1]], c = rep[mesh.indices[3 * t + 2]];
    if (a == b || b == c || a == c) continue;
    indices.insert(indices.end(), {a, b, c});
    faces.push_back(mesh.triangle_face[t]);
  }
  mesh.indices = std::move(indices);
  mesh.triangle_face = std::move(faces);
}

bool isClosed(const Mesh& mesh) {
  const std::vector<std::uint32_t> rep = weldMap(mesh);
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
  for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t a = rep[mesh.indices[i + k]], b = rep[mesh.indices[i + (k + 1) % 3]];
      if (a == b) continue;
      // One direction counts +1 and the other −1, so a zero balance means the edge is used equally
      // often both ways. An edge used twice in the same direction gives 2 and fails; edges
      // collapsed by welding are skipped.
      if (a < b) ++edges[{a, b}];
      else --edges[{b, a}];
    }
  }
  // A mesh with no remaining edge is not considered closed.
  if (edges.empty()) return false;
  for (const auto& [e, balance] : edges)
    if (balance != 0) return false;
  return true;
}

}  // namespace ifcengine
