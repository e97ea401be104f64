#include "ifcengine/mesh/mesh_tools.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace ifcengine {

bool boxesOverlap(const Box3& a, const Box3& b, double gap) {
  if (!a.valid || !b.valid) return false;
  return a.min.x <= b.max.x + gap && b.min.x <= a.max.x + gap && a.min.y <= b.max.y + gap &&
         b.min.y <= a.max.y + gap && a.min.z <= b.max.z + gap && b.min.z <= a.max.z + gap;
}

double boxDiagonal(const Box3& b) { return b.valid ? length(b.max - b.min) : 0.0; }

void addBox(Box3& into, const Box3& b) {
  if (!b.valid) return;
  into.add(b.min);
  into.add(b.max);
}

bool isFinite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

bool allFinite(const Mesh& mesh) {
  return std::all_of(mesh.vertices.begin(), mesh.vertices.end(), [](const Vec3& p) { return isFinite(p); });
}

Tolerance Tolerance::forBox(const Box3& box, double floor) {
  if (!box.valid) return {floor};
  // 1e-9 of the size: far below any modelled detail, far above double rounding of the shape's own
  // arithmetic. 1e-13 of the coordinates: the rounding of a point 10^7 units from the origin.
  const double magnitude = std::max({std::abs(box.min.x), std::abs(box.min.y), std::abs(box.min.z),
                                     std::abs(box.max.x), std::abs(box.max.y), std::abs(box.max.z)});
  return {std::max({boxDiagonal(box) * 1e-9, magnitude * 1e-13, floor})};
}

namespace {

struct CellKey {
  std::int64_t x, y, z;
  bool operator==(const CellKey&) const = default;
};

struct CellHash {
  std::size_t operator()(const CellKey& k) const {
    std::uint64_t h = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
  }
};

}  // namespace

std::vector<std::uint32_t> weldPoints(const std::vector<Vec3>& points, double eps,
                                      std::vector<Vec3>& unique) {
  // Grid of cells of size 2*eps; a point within eps of another lies in one of the 27 neighbours.
  const double cell = eps > 0.0 ? 2.0 * eps : 1.0;
  std::unordered_map<CellKey, std::vector<std::uint32_t>, CellHash> grid;
  grid.reserve(points.size());
  std::vector<std::uint32_t> ids(points.size());
  unique.clear();
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Vec3& p = points[i];
    if (!isFinite(p)) {  // never welded, never hashed (the cell cast would be undefined)
      ids[i] = static_cast<std::uint32_t>(unique.size());
      unique.push_back(p);
      continue;
    }
    // Coordinates too far out for a cell number share the outermost cell: the distance test
    // below still decides, such points are merely compared with more others.
    auto cellOf = [cell](double v) {
      constexpr double kOutermost = 4.0e18;  // within int64, with room for the neighbours
      return static_cast<std::int64_t>(std::clamp(std::floor(v / cell), -kOutermost, kOutermost));
    };
    const CellKey key{cellOf(p.x), cellOf(p.y), cellOf(p.z)};
    std::uint32_t found = UINT32_MAX;
    for (int dx = -1; dx <= 1 && found == UINT32_MAX; ++dx)
      for (int dy = -1; dy <= 1 && found == UINT32_MAX; ++dy)
        for (int dz = -1; dz <= 1 && found == UINT32_MAX; ++dz) {
          auto it = grid.find({key.x + dx, key.y + dy, key.z + dz});
          if (it == grid.end()) continue;
          for (std::uint32_t id : it->second) {
            const Vec3& q = unique[id];
            if (std::abs(q.x - p.x) <= eps && std::abs(q.y - p.y) <= eps && std::abs(q.z - p.z) <= eps) {
              found = id;
              break;
            }
          }
        }
    if (found == UINT32_MAX) {
      found = static_cast<std::uint32_t>(unique.size());
      unique.push_back(p);
      grid[key].push_back(found);
    }
    ids[i] = found;
  }
  return ids;
}

WeldedMesh weldMesh(const Mesh& mesh, double eps) {
  WeldedMesh out;
  const std::vector<std::uint32_t> ids = weldPoints(mesh.vertices, eps, out.positions);
  out.triangles.reserve(mesh.triangleCount());
  out.triangle_face.reserve(mesh.triangleCount());
  for (std::size_t t = 0; t < mesh.triangleCount(); ++t) {
    const Triangle tri{ids[mesh.indices[3 * t]], ids[mesh.indices[3 * t + 1]], ids[mesh.indices[3 * t + 2]]};
    if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2]) continue;
    out.triangles.push_back(tri);
    // A face number out of range (or missing) falls to the last face, so that callers may index
    // their face table with it.
    const std::uint32_t last = mesh.faces.empty() ? 0 : static_cast<std::uint32_t>(mesh.faces.size() - 1);
    out.triangle_face.push_back(t < mesh.triangle_face.size() ? std::min(mesh.triangle_face[t], last) : 0);
  }
  return out;
}

double signedVolume(const WeldedMesh& mesh) {
  Box3 box;
  for (const Vec3& p : mesh.positions) box.add(p);
  if (!box.valid) return 0.0;
  const Vec3 c = (box.min + box.max) * 0.5;
  double six_volume = 0.0;
  for (const Triangle& t : mesh.triangles)
    six_volume += dot(mesh.positions[t[0]] - c, cross(mesh.positions[t[1]] - c, mesh.positions[t[2]] - c));
  return six_volume / 6.0;
}

bool closedTriangles(const std::vector<Triangle>& triangles) {
  std::unordered_map<std::uint64_t, int> balance;
  balance.reserve(triangles.size() * 3);
  for (const Triangle& t : triangles)
    for (int i = 0; i < 3; ++i) {
      const std::uint32_t a = t[i], b = t[(i + 1) % 3];
      balance[(std::uint64_t{std::min(a, b)} << 32) | std::max(a, b)] += a < b ? 1 : -1;
    }
  return !balance.empty() && std::all_of(balance.begin(), balance.end(), [](const auto& e) { return e.second == 0; });
}

namespace {

bool repeatsPosition(const Triangle& t) { return t[0] == t[1] || t[1] == t[2] || t[0] == t[2]; }

std::uint64_t directedEdge(std::uint32_t a, std::uint32_t b) { return (static_cast<std::uint64_t>(a) << 32) | b; }

// For a triangle thinner than eps: the rotation that puts its longest edge first (0..2), else -1.
int sliverRotation(const std::vector<Vec3>& positions, const Triangle& tri, double eps) {
  const Vec3 a = positions[tri[0]], b = positions[tri[1]], c = positions[tri[2]];
  const double e[3] = {length(b - a), length(c - b), length(a - c)};
  const double longest = std::max({e[0], e[1], e[2]});
  if (length(cross(b - a, c - a)) > eps * longest) return -1;
  return e[0] == longest ? 0 : (e[1] == longest ? 1 : 2);
}

// Keeps the triangles not marked dead, with their faces, in order.
void dropDead(std::vector<Triangle>& triangles, std::vector<std::uint32_t>& triangle_face, const std::vector<bool>& dead) {
  std::size_t kept = 0;
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    if (dead[t]) continue;
    triangles[kept] = triangles[t];
    triangle_face[kept++] = triangle_face[t];
  }
  triangles.resize(kept);
  triangle_face.resize(kept);
}

// Removes thin triangles by splitting their neighbour across the longest edge at the thin
// triangle's third corner. A few passes at most: a split may leave a new sliver behind.
void removeSlivers(const std::vector<Vec3>& positions, std::vector<Triangle>& triangles,
                   std::vector<std::uint32_t>& triangle_face, double eps) {
  std::vector<bool> dead(triangles.size(), false);
  for (int pass = 0; pass < 8; ++pass) {
    std::vector<std::size_t> slivers;
    for (std::size_t t = 0; t < triangles.size(); ++t)
      if (!dead[t] && !repeatsPosition(triangles[t]) && sliverRotation(positions, triangles[t], eps) >= 0)
        slivers.push_back(t);
    if (slivers.empty()) break;
    std::unordered_map<std::uint64_t, std::uint32_t> edge_owner;  // directed edge -> triangle
    edge_owner.reserve(triangles.size() * 3);
    for (std::size_t t = 0; t < triangles.size(); ++t) {
      if (dead[t] || repeatsPosition(triangles[t])) continue;
      for (int i = 0; i < 3; ++i)
        edge_owner[directedEdge(triangles[t][i], triangles[t][(i + 1) % 3])] = static_cast<std::uint32_t>(t);
    }
    bool changed = false;
    for (std::size_t t : slivers) {
      if (dead[t]) continue;
      const int r = sliverRotation(positions, triangles[t], eps);
      const std::uint32_t a = triangles[t][r], b = triangles[t][(r + 1) % 3], c = triangles[t][(r + 2) % 3];
      auto it = edge_owner.find(directedEdge(b, a));
      if (it == edge_owner.end() || dead[it->second] || it->second == t) continue;
      const std::uint32_t n = it->second;
      const Triangle nt = triangles[n];
      const int k = nt[0] == b ? 0 : (nt[1] == b ? 1 : 2);
      const std::uint32_t d = nt[(k + 2) % 3];
      if (nt[(k + 1) % 3] != a || d == c) continue;
      dead[t] = true;
      dead[n] = true;
      triangles.push_back({b, c, d});
      triangles.push_back({c, a, d});
      triangle_face.push_back(triangle_face[n]);
      triangle_face.push_back(triangle_face[n]);
      dead.push_back(false);
      dead.push_back(false);
      changed = true;
    }
    if (!changed) break;
  }
  dropDead(triangles, triangle_face, dead);
}

// Drops pairs of triangles over the same three points facing opposite ways: zero-thickness
// membranes that a boolean leaves where two coplanar faces meet back to back. Dropping both keeps a
// closed mesh closed.
void removeOppositePairs(std::vector<Triangle>& triangles, std::vector<std::uint32_t>& triangle_face) {
  struct Key {
    std::uint32_t a, b, c;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return (static_cast<std::size_t>(k.a) * 0x9E3779B97F4A7C15ull) ^ (static_cast<std::size_t>(k.b) * 0xC2B2AE3D27D4EB4Full) ^ k.c;
    }
  };
  // Key: the triangle rotated so that its smallest point comes first; parity: the other two in
  // ascending order (true) or not.
  auto keyOf = [](const Triangle& t, bool& ascending) {
    const int r = t[0] < t[1] ? (t[0] < t[2] ? 0 : 2) : (t[1] < t[2] ? 1 : 2);
    const std::uint32_t b = t[(r + 1) % 3], c = t[(r + 2) % 3];
    ascending = b < c;
    return Key{t[r], std::min(b, c), std::max(b, c)};
  };
  std::unordered_map<Key, std::vector<std::uint32_t>, KeyHash> open;  // unmatched triangles by key
  std::vector<bool> dead(triangles.size(), false);
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    if (repeatsPosition(triangles[t])) continue;
    bool ascending = false;
    auto& list = open[keyOf(triangles[t], ascending)];
    auto match = std::find_if(list.begin(), list.end(), [&](std::uint32_t o) {
      bool other = false;
      keyOf(triangles[o], other);
      return other != ascending;
    });
    if (match != list.end()) {
      dead[t] = dead[*match] = true;
      list.erase(match);
    } else {
      list.push_back(static_cast<std::uint32_t>(t));
    }
  }
  dropDead(triangles, triangle_face, dead);
}

}  // namespace

Mesh assembleMesh(const std::vector<Vec3>& positions, std::vector<Triangle> triangles,
                  std::vector<std::uint32_t> triangle_face, const std::vector<MeshFace>& faces, double eps) {
  removeOppositePairs(triangles, triangle_face);
  removeSlivers(positions, triangles, triangle_face, eps);
  // Bucket the surviving triangles by face, then give each face its own vertex records.
  std::vector<std::vector<std::uint32_t>> by_face(faces.size());
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    const Triangle& tri = triangles[t];
    if (repeatsPosition(tri)) continue;
    if (sliverRotation(positions, tri, eps) >= 0) continue;  // a sliver no neighbour could absorb
    if (triangle_face[t] >= faces.size()) continue;
    by_face[triangle_face[t]].push_back(static_cast<std::uint32_t>(t));
  }
  Mesh mesh;
  mesh.tolerance = eps;
  std::vector<std::uint32_t> vertex_of(positions.size(), UINT32_MAX);
  std::vector<std::uint32_t> touched;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    if (by_face[f].empty()) continue;
    const auto face_number = static_cast<std::uint32_t>(mesh.faces.size());
    mesh.faces.push_back(faces[f]);
    for (std::uint32_t t : by_face[f]) {
      for (std::uint32_t p : triangles[t]) {
        if (vertex_of[p] == UINT32_MAX) {
          vertex_of[p] = static_cast<std::uint32_t>(mesh.vertices.size());
          mesh.vertices.push_back(positions[p]);
          touched.push_back(p);
        }
        mesh.indices.push_back(vertex_of[p]);
      }
      mesh.triangle_face.push_back(face_number);
    }
    for (std::uint32_t p : touched) vertex_of[p] = UINT32_MAX;
    touched.clear();
  }
  return mesh;
}

std::vector<Mesh> splitComponents(const Mesh& mesh, double eps) {
  const WeldedMesh w = weldMesh(mesh, eps);
  std::vector<std::uint32_t> parent(w.positions.size());
  for (std::uint32_t i = 0; i < parent.size(); ++i) parent[i] = i;
  auto root = [&](std::uint32_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (const Triangle& t : w.triangles) {
    parent[root(t[1])] = root(t[0]);
    parent[root(t[2])] = root(t[0]);
  }
  std::unordered_map<std::uint32_t, std::size_t> part_of;
  std::vector<std::vector<Triangle>> triangles;
  std::vector<std::vector<std::uint32_t>> faces;
  for (std::size_t t = 0; t < w.triangles.size(); ++t) {
    auto [it, fresh] = part_of.try_emplace(root(w.triangles[t][0]), triangles.size());
    if (fresh) {
      triangles.emplace_back();
      faces.emplace_back();
    }
    triangles[it->second].push_back(w.triangles[t]);
    faces[it->second].push_back(w.triangle_face[t]);
  }
  std::vector<MeshFace> table = mesh.faces;
  if (table.empty()) table.push_back({});
  std::vector<Mesh> parts;
  for (std::size_t p = 0; p < triangles.size(); ++p) {
    parts.push_back(assembleMesh(w.positions, std::move(triangles[p]), std::move(faces[p]), table, eps));
    parts.back().tolerance = std::max(mesh.tolerance, eps);
  }
  return parts;
}

}  // namespace ifcengine
