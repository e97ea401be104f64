/*
 * Turns IFC boundary models and indexed face sets into meshes. For face-based models, addFaces
 * reads each polygon-bounded face with readFace and adds it as a polygon. Faces on curved surfaces
 * are collected and handed to the advanced face builder in one batch. For indexed sets,
 * coordinates are read, 1-based indices are mapped through PnIndex, and colours come from the
 * colour map; meshIndexedPolygons then uses a union-find to merge coplanar neighbours of the same
 * colour into shared faces. finish runs last on every result: it sizes the tolerance from the
 * bounding box and orients closed meshes outward.
 */
#include "ifcengine/geometry/face_sets.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "ifcengine/geometry/advanced_brep.h"
#include "ifcengine/geometry/placement.h"
#include "ifcengine/geometry/styles.h"
#include "ifcengine/geometry/swept_solids.h"
#include "ifcengine/mesh/mesh_ops.h"

namespace ifcengine::geometry {
namespace {

// One IfcFace as a polygon with holes; the outer bound first.
std::vector<Loop3> readFace(BuildContext& ctx, InstanceRef face) {
  std::vector<Loop3> loops;
  bool outer_found = false;
  for (InstanceRef bound : ctx.refs(face, "Bounds")) {
    const InstanceRef loop = ctx.ref(bound, "Bound");
    // Only IfcPolyLoop bounds are read; any other loop is counted as unsupported and left out of
    // the face.
    if (upperCase(ctx.entity(loop)) != "IFCPOLYLOOP") {
      ctx.diagnostics().countUnsupported(ctx.entity(loop));
      continue;
    }
    Loop3 pts;
    for (InstanceRef p : ctx.refs(loop, "Polygon")) pts.push_back(readPoint(ctx, p));
    // The reversal comes before the size check, so a flipped bound keeps the face's winding
    // whatever its length.
    if (ctx.attr(bound, "Orientation").text == "F") std::reverse(pts.begin(), pts.end());
    // Bounds with fewer than three points are dropped, so a face can come back with no loops and
    // is then skipped by addFaces.
    if (pts.size() < 3) continue;
    const bool outer = upperCase(ctx.entity(bound)) == "IFCFACEOUTERBOUND";
    // Only the first declared outer bound moves to the front; any later IfcFaceOuterBound is kept
    // as a hole.
    if (outer && !outer_found) {
      loops.insert(loops.begin(), std::move(pts));
      outer_found = true;
    } else {
      loops.push_back(std::move(pts));
    }
  }
  // Without a declared outer bound, the loop of largest area is the outer one.
  if (!outer_found && loops.size() > 1) {
    // The Newell normal's length is twice the loop's area whatever its orientation, so this picks
    // the largest loop by area.
    auto largest = std::max_element(loops.begin(), loops.end(), [](const Loop3& a, const Loop3& b) {
      return length(newellNormal(a)) < length(newellNormal(b));
    });
    std::iter_swap(loops.begin(), largest);
  }
  return loops;
}

// Faces on curved surfaces (bounded by edge loops) go to the advanced face builder, after the
// polygons.
void addFaces(BuildContext& ctx, Mesh& mesh, InstanceRef face_set) {
  // Surface faces keep their order and are added after every polygon face of the set.
  std::vector<InstanceRef> surface_faces;
  for (InstanceRef face : ctx.refs(face_set, "CfsFaces")) {
    if (isSurfaceFace(ctx, face)) {
      surface_faces.push_back(face);
      continue;
    }
    const std::vector<Loop3> loops = readFace(ctx, face);
    // Each IfcFace gets its own new face number.
    if (!loops.empty()) addPolygon(mesh, addFace(mesh), loops);
  }
  if (!surface_faces.empty()) addSurfaceFaces(ctx, mesh, surface_faces);
}

Mesh finish(BuildContext& ctx, Mesh mesh, bool closed) {
  // The tolerance follows the size of the finished mesh's bounding box.
  mesh.tolerance = ctx.meshTolerance(length(boundingBox(mesh).size()));
  // Open meshes keep the winding they were given.
  if (closed) orientOutward(mesh);
  return mesh;
}

std::vector<Vec3> readCoordinates(BuildContext& ctx, InstanceRef list) {
  // Missing components become 0 and extras are ignored: a row (2, 3) gives the point (2, 3, 0).
  const NumberRows rows = ctx.model().numberRows(list, "CoordList");
  std::vector<Vec3> out(rows.rows());
  for (std::size_t r = 0; r < rows.rows(); ++r) {
    const std::uint32_t b = rows.starts[r], n = rows.starts[r + 1] - b;
    out[r] = {n > 0 ? rows.values[b] : 0.0, n > 1 ? rows.values[b + 1] : 0.0, n > 2 ? rows.values[b + 2] : 0.0};
  }
  return out;
}

// A 1-based index -> 0-based point number (through PnIndex when present). Throws on indices
// outside the point list.
std::uint32_t pointIndex(std::int64_t i, const std::vector<std::uint32_t>& pn, std::size_t count) {
  // With PnIndex the index is taken twice: first into pn, then into the points. For example, i = 2
  // with pn = {5, 7} gives 7, which becomes point number 6.
  if (!pn.empty()) {
    if (i < 1 || static_cast<std::size_t>(i) > pn.size()) throw BuildError{"PnIndex out of range"};
    i = pn[static_cast<std::size_t>(i - 1)];
  }
  if (i < 1 || static_cast<std::size_t>(i) > count) throw BuildError{"coordinate index out of range"};
  return static_cast<std::uint32_t>(i - 1);
}

std::vector<std::uint32_t> readIndices(const Value& list, const std::vector<std::uint32_t>& pn, std::size_t count) {
  std::vector<std::uint32_t> out;
  out.reserve(list.list.size());
  for (const Value& v : list.list)
    out.push_back(pointIndex(v.kind == Value::Kind::kInteger ? v.integer : std::llround(v.number()), pn, count));
  return out;
}

std::vector<std::uint32_t> readPnIndex(BuildContext& ctx, InstanceRef item) {
  std::vector<std::uint32_t> pn;
  for (double v : ctx.model().numberRows(item, "PnIndex").values)
    pn.push_back(v >= 1 && v < 4e9 ? static_cast<std::uint32_t>(v) : 0u);
  return pn;
}

// One row of 1-based indices -> 0-based point numbers.
std::vector<std::uint32_t> rowIndices(const NumberRows& rows, std::size_t r, const std::vector<std::uint32_t>& pn,
                                      std::size_t count) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t k = rows.starts[r]; k < rows.starts[r + 1]; ++k)
    out.push_back(pointIndex(std::llround(rows.values[k]), pn, count));
  return out;
}

// The face set's IfcIndexedColourMap (at most one): entry k of ColourIndex is the 1-based row of
// the colour list for polygon k. Entries beyond the polygons, polygons beyond the entries and
// indices outside the list leave the polygon to the item's colour: a viewer still shows the
// shape, only that face's colour is lost.
void applyColourMap(BuildContext& ctx, InstanceRef item, std::vector<IndexedPolygon>& polygons) {
  // Only the first IfcIndexedColourMap is applied; the return below skips any others.
  for (InstanceRef map : ctx.model().inverse(item, "HasColours")) {
    if (upperCase(ctx.entity(map)) != "IFCINDEXEDCOLOURMAP") continue;
    const NumberRows rgb = ctx.model().numberRows(ctx.ref(map, "Colours"), "ColourList");
    // IFC4 has no Opacity (the colours are opaque); later schemas default it to opaque too.
    const double opacity = ctx.real(map, "Opacity", 1.0);
    std::vector<std::optional<std::uint32_t>> packed(rgb.rows());
    for (std::size_t r = 0; r < rgb.rows(); ++r) {
      const std::uint32_t b = rgb.starts[r];
      // A row with fewer than three components stays empty, so polygons that point at it keep no
      // colour.
      if (rgb.starts[r + 1] - b < 3) continue;
      // The fourth argument is the transparency, 1 - opacity.
      packed[r] = packColor(rgb.values[b], rgb.values[b + 1], rgb.values[b + 2], 1.0 - opacity);
    }
    const std::vector<Value>& index = ctx.attr(map, "ColourIndex").list;
    for (std::size_t k = 0; k < std::min(index.size(), polygons.size()); ++k) {
      const Value& v = index[k];
      // A real index is truncated by the cast below: 2.7 picks row 2. A non-numeric entry reads as
      // 0 and is skipped.
      const double i = v.kind == Value::Kind::kInteger ? static_cast<double>(v.integer) : v.number(0.0);
      if (i >= 1 && i <= static_cast<double>(packed.size())) polygons[k].colour = packed[static_cast<std::size_t>(i) - 1];
    }
    return;
  }
}

// Disjoint sets over polygon numbers. unite makes the smaller root the parent, so each group's
// root is its lowest polygon number.
struct UnionFind {
  std::vector<std::uint32_t> parent;
  explicit UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
  std::uint32_t find(std::uint32_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  }
  void unite(std::uint32_t a, std::uint32_t b) {
    a = find(a);
    b = find(b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
};

}  // namespace

Mesh meshIndexedPolygons(const std::vector<Vec3>& points, const std::vector<IndexedPolygon>& polygons,
                         double tolerance) {
  // Plane of each polygon, then union of coplanar neighbours across shared edges.
  const std::size_t n = polygons.size();
  std::vector<Vec3> normal(n);
  std::vector<double> offset(n);
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> edge_owner;
  UnionFind groups(n);
  for (std::uint32_t k = 0; k < n; ++k) {
    // The plane comes from the outer loop only; a polygon with no loops gets a zero normal and
    // offset 0.
    const auto& outer = polygons[k].loops.empty() ? std::vector<std::uint32_t>{} : polygons[k].loops[0];
    Loop3 loop;
    for (std::uint32_t i : outer) loop.push_back(points[i]);
    normal[k] = normalized(newellNormal(loop));
    offset[k] = loop.empty() ? 0.0 : dot(normal[k], loop[0]);
  }
  auto coplanar = [&](std::uint32_t a, std::uint32_t b) {
    // Polygons of different colours never merge, so each merged face has one colour.
    if (polygons[a].colour != polygons[b].colour) return false;
    // A zero normal never merges. Normals must agree to a cosine within 1e-9, so coplanar polygons
    // facing opposite ways stay apart.
    if (normal[a] == Vec3{} || dot(normal[a], normal[b]) < 1.0 - 1e-9) return false;
    // Every outer point of b must lie within the tolerance of a's plane; a's points are not tested
    // against b's plane.
    for (std::uint32_t i : polygons[b].loops[0])
      if (std::abs(dot(normal[a], points[i]) - offset[a]) > tolerance) return false;
    return true;
  };
  for (std::uint32_t k = 0; k < n; ++k) {
    for (const auto& loop : polygons[k].loops) {
      for (std::size_t i = 0; i < loop.size(); ++i) {
        std::uint32_t a = loop[i], b = loop[(i + 1) % loop.size()];
        // Sorting the two ends makes the edge key independent of direction, so neighbours with
        // opposite windings still match.
        if (a > b) std::swap(a, b);
        // The first polygon to use an edge owns it, and each later user is compared with that
        // owner only.
        auto [it, fresh] = edge_owner.emplace(std::make_pair(a, b), k);
        // The owner check stops a polygon that repeats one of its own edges from uniting with
        // itself.
        if (!fresh && it->second != k && coplanar(it->second, k)) groups.unite(it->second, k);
      }
    }
  }
  Mesh mesh;
  std::map<std::uint32_t, std::uint32_t> face_of_root;
  // Shared points stay shared within the mesh (the output stage splits them per face).
  mesh.vertices = points;
  for (std::uint32_t k = 0; k < n; ++k) {
    // Polygons with fewer than three outer points get no triangles, although their edges took part
    // in grouping.
    if (polygons[k].loops.empty() || polygons[k].loops[0].size() < 3) continue;
    const std::uint32_t root = groups.find(k);
    // One mesh face is made per group, when its first member in polygon order is reached; that
    // member's colour becomes the face's colour.
    auto [it, fresh] = face_of_root.emplace(root, 0);
    if (fresh) {
      it->second = addFace(mesh);
      if (polygons[k].colour) mesh.faces[it->second] = {*polygons[k].colour, true};
    }
    const std::uint32_t face = it->second;
    const auto& loops = polygons[k].loops;
    // A lone triangle is added by index; anything else goes through addPolygon with coordinates,
    // holes included.
    if (loops.size() == 1 && loops[0].size() == 3) {
      addTriangle(mesh, face, loops[0][0], loops[0][1], loops[0][2]);
      continue;
    }
    std::vector<Loop3> pts;
    for (const auto& l : loops) {
      Loop3& p = pts.emplace_back();
      for (std::uint32_t i : l) p.push_back(points[i]);
    }
    addPolygon(mesh, face, pts);
  }
  return mesh;
}

Mesh buildFacetedBrep(BuildContext& ctx, InstanceRef item) {
  Mesh mesh;
  addFaces(ctx, mesh, ctx.ref(item, "Outer"));
  Mesh outer = finish(ctx, std::move(mesh), true);
  for (InstanceRef void_shell : ctx.refs(item, "Voids")) {
    Mesh inner;
    addFaces(ctx, inner, void_shell);
    inner = finish(ctx, std::move(inner), true);
    // Swapping the second and third index of each triangle turns the outward-oriented void shell
    // inwards, so its faces point into the void.
    for (std::size_t i = 0; i + 2 < inner.indices.size(); i += 3) std::swap(inner.indices[i + 1], inner.indices[i + 2]);
    appendMesh(outer, inner);
  }
  return outer;
}

Mesh buildShellBasedSurfaceModel(BuildContext& ctx, InstanceRef item) {
  Mesh all;
  // Each shell is finished on its own, and only an IfcClosedShell is oriented.
  for (InstanceRef shell : ctx.refs(item, "SbsmBoundary")) {
    Mesh mesh;
    addFaces(ctx, mesh, shell);
    appendMesh(all, finish(ctx, std::move(mesh), upperCase(ctx.entity(shell)) == "IFCCLOSEDSHELL"));
  }
  return all;
}

Mesh buildFaceBasedSurfaceModel(BuildContext& ctx, InstanceRef item) {
  Mesh mesh;
  // All face sets go into one open mesh that is never reoriented.
  for (InstanceRef set : ctx.refs(item, "FbsmFaces")) addFaces(ctx, mesh, set);
  return finish(ctx, std::move(mesh), false);
}

Mesh buildTriangulatedFaceSet(BuildContext& ctx, InstanceRef item) {
  const std::vector<Vec3> points = readCoordinates(ctx, ctx.ref(item, "Coordinates"));
  const std::vector<std::uint32_t> pn = readPnIndex(ctx, item);
  std::vector<IndexedPolygon> polygons;
  const NumberRows triangles = ctx.model().numberRows(item, "CoordIndex");
  polygons.reserve(triangles.rows());
  // Each CoordIndex row becomes one polygon with no holes and no colour until the colour map runs.
  for (std::size_t r = 0; r < triangles.rows(); ++r) polygons.push_back({{rowIndices(triangles, r, pn, points.size())}, std::nullopt});
  applyColourMap(ctx, item, polygons);
  // The coplanarity test uses meshTolerance(0.0), a tolerance that does not depend on size; finish
  // then sets the mesh's tolerance from its box.
  Mesh mesh = meshIndexedPolygons(points, polygons, ctx.meshTolerance(0.0));
  return finish(ctx, std::move(mesh), ctx.attr(item, "Closed").isTrue());
}

Mesh buildPolygonalFaceSet(BuildContext& ctx, InstanceRef item) {
  const std::vector<Vec3> points = readCoordinates(ctx, ctx.ref(item, "Coordinates"));
  const std::vector<std::uint32_t> pn = readPnIndex(ctx, item);
  std::vector<IndexedPolygon> polygons;
  for (InstanceRef face : ctx.refs(item, "Faces")) {
    IndexedPolygon p;
    // The outer loop comes from CoordIndex, and each InnerCoordIndices entry adds a hole after it.
    p.loops.push_back(readIndices(ctx.attr(face, "CoordIndex"), pn, points.size()));
    for (const Value& inner : ctx.attr(face, "InnerCoordIndices").list) p.loops.push_back(readIndices(inner, pn, points.size()));
    polygons.push_back(std::move(p));
  }
  applyColourMap(ctx, item, polygons);
  Mesh mesh = meshIndexedPolygons(points, polygons, ctx.meshTolerance(0.0));
  return finish(ctx, std::move(mesh), ctx.attr(item, "Closed").isTrue());
}

}  // namespace ifcengine::geometry
