#pragma once
// Meshes built in code for the mesh tests, and the invariants the tests check on results.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

#include "ifcengine/mesh/mesh.h"
#include "ifcengine/mesh/mesh_tools.h"

namespace ifcengine::testing {

constexpr std::uint32_t kRed = 0xFF0000FF, kGreen = 0x00FF00FF, kBlue = 0x0000FFFF;

// Adds a planar convex polygon (counter-clockwise seen from outside) as one face.
inline void addFace(Mesh& mesh, const std::vector<Vec3>& polygon, std::uint32_t colour) {
  const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
  const auto face = static_cast<std::uint32_t>(mesh.faces.size());
  mesh.faces.push_back({colour, true});
  mesh.vertices.insert(mesh.vertices.end(), polygon.begin(), polygon.end());
  for (std::uint32_t i = 1; i + 1 < polygon.size(); ++i) {
    mesh.indices.insert(mesh.indices.end(), {base, base + i, base + i + 1});
    mesh.triangle_face.push_back(face);
  }
}

// Axis-aligned box; its six faces take colours[0..5] in the order -x +x -y +y -z +z.
inline Mesh box(Vec3 lo, Vec3 hi, std::vector<std::uint32_t> colours = {}) {
  if (colours.empty()) colours.assign(6, kGreen);
  Mesh m;
  auto p = [&](int i, int j, int k) { return Vec3{i ? hi.x : lo.x, j ? hi.y : lo.y, k ? hi.z : lo.z}; };
  addFace(m, {p(0, 0, 0), p(0, 0, 1), p(0, 1, 1), p(0, 1, 0)}, colours[0]);
  addFace(m, {p(1, 0, 0), p(1, 1, 0), p(1, 1, 1), p(1, 0, 1)}, colours[1]);
  addFace(m, {p(0, 0, 0), p(1, 0, 0), p(1, 0, 1), p(0, 0, 1)}, colours[2]);
  addFace(m, {p(0, 1, 0), p(0, 1, 1), p(1, 1, 1), p(1, 1, 0)}, colours[3]);
  addFace(m, {p(0, 0, 0), p(0, 1, 0), p(1, 1, 0), p(1, 0, 0)}, colours[4]);
  addFace(m, {p(0, 0, 1), p(1, 0, 1), p(1, 1, 1), p(0, 1, 1)}, colours[5]);
  return m;
}

// Tube along z from 0 to height: regular n-gons of circumradius outer and inner about the z axis.
// Each side quad is a face; each cap is one face with a hole.
inline Mesh tube(double outer, double inner, double height, int n) {
  Mesh m;
  auto ring = [&](double r, int i, double z) {
    const double a = 2.0 * std::numbers::pi * i / n;
    return Vec3{r * std::cos(a), r * std::sin(a), z};
  };
  for (int i = 0; i < n; ++i) {
    addFace(m, {ring(outer, i, 0), ring(outer, i + 1, 0), ring(outer, i + 1, height), ring(outer, i, height)}, kGreen);
    addFace(m, {ring(inner, i + 1, 0), ring(inner, i, 0), ring(inner, i, height), ring(inner, i + 1, height)}, kGreen);
  }
  for (double z : {0.0, height}) {
    const auto base = static_cast<std::uint32_t>(m.vertices.size());
    const auto face = static_cast<std::uint32_t>(m.faces.size());
    m.faces.push_back({kGreen, true});
    for (int i = 0; i < n; ++i) m.vertices.push_back(ring(outer, i, z));
    for (int i = 0; i < n; ++i) m.vertices.push_back(ring(inner, i, z));
    const auto un = static_cast<std::uint32_t>(n);
    for (std::uint32_t i = 0; i < un; ++i) {
      const std::uint32_t o0 = base + i, o1 = base + (i + 1) % un, i0 = base + un + i, i1 = base + un + (i + 1) % un;
      if (z == 0.0) m.indices.insert(m.indices.end(), {o0, i1, o1, o0, i0, i1});
      else m.indices.insert(m.indices.end(), {o0, o1, i1, o0, i1, i0});
      m.triangle_face.insert(m.triangle_face.end(), {face, face});
    }
  }
  return m;
}

inline double ngonArea(double r, int n) { return 0.5 * n * r * r * std::sin(2.0 * std::numbers::pi / n); }

inline Mesh transformed(Mesh m, const Vec3& axis_x, const Vec3& axis_y, const Vec3& origin) {
  const Vec3 axis_z = cross(axis_x, axis_y);
  for (Vec3& v : m.vertices) v = origin + axis_x * v.x + axis_y * v.y + axis_z * v.z;
  return m;
}

inline Mesh merged(const std::vector<Mesh>& parts) {
  Mesh out;
  for (const Mesh& m : parts) {
    const auto vbase = static_cast<std::uint32_t>(out.vertices.size());
    const auto fbase = static_cast<std::uint32_t>(out.faces.size());
    out.vertices.insert(out.vertices.end(), m.vertices.begin(), m.vertices.end());
    for (std::uint32_t i : m.indices) out.indices.push_back(vbase + i);
    for (std::uint32_t f : m.triangle_face) out.triangle_face.push_back(fbase + f);
    out.faces.insert(out.faces.end(), m.faces.begin(), m.faces.end());
  }
  return out;
}

// Volume about the box centre: exact enough for shapes far from the origin.
inline double volumeOf(const Mesh& mesh) { return signedVolume(weldMesh(mesh, 0.0)); }

// Closed: after welding, every directed edge is matched by as many edges running the other way.
inline bool isClosed(const Mesh& mesh, double eps) {
  const WeldedMesh w = weldMesh(mesh, eps);
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> balance;
  for (const Triangle& t : w.triangles)
    for (int i = 0; i < 3; ++i) {
      const std::uint32_t a = t[i], b = t[(i + 1) % 3];
      if (a < b) ++balance[{a, b}];
      else --balance[{b, a}];
    }
  for (const auto& [edge, count] : balance)
    if (count != 0) return false;
  return true;
}

inline std::size_t degenerateTriangles(const Mesh& mesh, double eps) {
  std::size_t count = 0;
  for (std::size_t t = 0; t < mesh.triangleCount(); ++t) {
    const Vec3 a = mesh.vertices[mesh.indices[3 * t]], b = mesh.vertices[mesh.indices[3 * t + 1]],
               c = mesh.vertices[mesh.indices[3 * t + 2]];
    const double longest = std::max({length(b - a), length(c - b), length(a - c)});
    if (longest == 0.0 || length(cross(b - a, c - a)) <= eps * longest) ++count;
  }
  return count;
}

// Faces occupy contiguous triangle ranges in face order and do not share vertex records.
inline bool facesContiguousAndSeparate(const Mesh& mesh) {
  std::vector<std::uint32_t> owner(mesh.vertices.size(), UINT32_MAX);
  for (std::size_t t = 0; t < mesh.triangleCount(); ++t) {
    const std::uint32_t f = mesh.triangle_face[t];
    if (t > 0 && f < mesh.triangle_face[t - 1]) return false;
    if (f >= mesh.faces.size()) return false;
    for (int k = 0; k < 3; ++k) {
      std::uint32_t& o = owner[mesh.indices[3 * t + k]];
      if (o != UINT32_MAX && o != f) return false;
      o = f;
    }
  }
  return true;
}

}  // namespace ifcengine::testing
