// Mesh booleans with CGAL Polygon Mesh Processing corefinement on Surface_mesh over the exact
// predicates, exact constructions kernel (the inexact-constructions kernel breaks when operations are
// chained). This is the project's only translation unit that includes the corefinement code: it takes
// about a minute and 2 GB to compile.
//
// Notation: a face tag numbers an entry of the operation's face table (the conceptual faces of all
// operands); the corefinement visitor carries tags from split and copied faces to their pieces, so
// that the result's triangles regroup into the faces they came from.
#include "ifcengine/mesh/mesh_boolean.h"

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/orient_polygon_soup.h>
#include <CGAL/Polygon_mesh_processing/orientation.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/helpers.h>

#include <algorithm>
#include <array>
#include <deque>
#include <numeric>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "ifcengine/mesh/convex_difference.h"
#include "ifcengine/mesh/mesh_tools.h"

namespace ifcengine {

std::string_view outcomeName(BooleanOutcome outcome) {
  switch (outcome) {
    case BooleanOutcome::kDone: return "done";
    case BooleanOutcome::kNothingToDo: return "nothing to do";
    case BooleanOutcome::kOperandOpen: return "operand open";
    case BooleanOutcome::kOperandSelfIntersects: return "operand self-intersects";
    case BooleanOutcome::kOperandNotVolume: return "operand bounds no volume";
    case BooleanOutcome::kTooLarge: return "too large";
    case BooleanOutcome::kFailed: return "failed";
  }
  return "unknown";
}

namespace {

namespace PMP = CGAL::Polygon_mesh_processing;
using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;
using Point = Kernel::Point_3;
using SurfaceMesh = CGAL::Surface_mesh<Point>;
using FaceIndex = SurfaceMesh::Face_index;
using TagMap = SurfaceMesh::Property_map<FaceIndex, std::uint32_t>;
using Polygon = std::vector<std::size_t>;

struct WorkExceeded {};

// An operand in exact arithmetic with a tag per face.
struct Operand {
  SurfaceMesh mesh;
  TagMap tags;
};

// Shared by the copies of the visitor that CGAL makes.
struct VisitorState {
  std::unordered_map<const SurfaceMesh*, TagMap> tags;
  std::uint32_t split_tag = 0;
  std::size_t work = 0;
  std::size_t max_work = 0;

  void step() {
    if (++work > max_work) throw WorkExceeded{};
  }
};

struct TagVisitor : PMP::Corefinement::Default_visitor<SurfaceMesh> {
  VisitorState* state;
  explicit TagVisitor(VisitorState* s) : state(s) {}

  void before_subface_creations(FaceIndex f, SurfaceMesh& tm) { state->split_tag = state->tags.at(&tm)[f]; }
  void after_subface_created(FaceIndex f, SurfaceMesh& tm) { state->tags.at(&tm)[f] = state->split_tag; }
  void after_face_copy(FaceIndex from, const SurfaceMesh& tm_from, FaceIndex to, SurfaceMesh& tm_to) {
    state->tags.at(&tm_to)[to] = state->tags.at(&tm_from)[from];
  }
  void triangulating_faces_step() const { state->step(); }
  void edge_face_intersections_step() const { state->step(); }
  void intersection_of_coplanar_faces_step() const { state->step(); }
};

TagMap addTags(SurfaceMesh& mesh) {
  return mesh.add_property_map<FaceIndex, std::uint32_t>("f:tag", 0).first;
}

// Builds the exact mesh from a soup; checks it is closed, (optionally) free of self-intersections
// and bounds a volume, orienting it when that is all that is wrong.
BooleanOutcome buildOperand(std::vector<Point> points, std::vector<Polygon> polygons,
                            const std::vector<std::uint32_t>& polygon_tags, bool check_self_intersection,
                            Operand& out) {
  if (!PMP::is_polygon_soup_a_polygon_mesh(polygons)) {
    PMP::orient_polygon_soup(points, polygons);
    if (!PMP::is_polygon_soup_a_polygon_mesh(polygons)) return BooleanOutcome::kOperandOpen;
  }
  PMP::polygon_soup_to_polygon_mesh(points, polygons, out.mesh);
  if (out.mesh.number_of_faces() != polygons.size()) return BooleanOutcome::kFailed;
  out.tags = addTags(out.mesh);
  std::size_t i = 0;
  for (FaceIndex f : out.mesh.faces()) out.tags[f] = polygon_tags[i++];
  if (!CGAL::is_closed(out.mesh)) return BooleanOutcome::kOperandOpen;
  if (check_self_intersection && PMP::does_self_intersect(out.mesh)) return BooleanOutcome::kOperandSelfIntersects;
  if (!PMP::does_bound_a_volume(out.mesh)) {
    PMP::orient_to_bound_a_volume(out.mesh);
    if (!PMP::does_bound_a_volume(out.mesh)) return BooleanOutcome::kOperandNotVolume;
  }
  return BooleanOutcome::kDone;
}

BooleanOutcome buildOperand(const Mesh& mesh, std::uint32_t tag_base, double eps, Operand& out) {
  if (!allFinite(mesh)) return BooleanOutcome::kFailed;
  const WeldedMesh welded = weldMesh(mesh, eps);
  if (welded.triangles.empty()) return BooleanOutcome::kOperandOpen;
  std::vector<Point> points;
  points.reserve(welded.positions.size());
  for (const Vec3& p : welded.positions) points.emplace_back(p.x, p.y, p.z);
  // An inside-out solid (negative volume) is turned right side out: CGAL would read it as the
  // unbounded complement.
  const bool inside_out = signedVolume(welded) < 0.0;
  std::vector<Polygon> polygons;
  std::vector<std::uint32_t> tags;
  polygons.reserve(welded.triangles.size());
  for (std::size_t t = 0; t < welded.triangles.size(); ++t) {
    const Triangle& tri = welded.triangles[t];
    if (inside_out) polygons.push_back({tri[0], tri[2], tri[1]});
    else polygons.push_back({tri[0], tri[1], tri[2]});
    tags.push_back(tag_base + welded.triangle_face[t]);
  }
  return buildOperand(std::move(points), std::move(polygons), tags, true, out);
}

// Planes of the first operand's planar faces, to which the other operand's nearly coplanar vertices
// are snapped exactly: faces flush within rounding (an opening flush with a wall face, placed by
// rotated world coordinates) otherwise leave slivers that make the result non-manifold.
struct SnapPlane {
  Vec3 normal;
  double offset;
  Kernel::Plane_3 exact;
};

// Snapping reaches 10 tolerances: the tolerance already covers the model's precision, and
// coordinates that went through a few placements drift by far less.
constexpr double kSnapFactor = 10.0;

std::vector<SnapPlane> planarFaces(const Mesh& mesh, double eps) {
  const WeldedMesh w = weldMesh(mesh, eps);
  const std::size_t face_count = std::max<std::size_t>(mesh.faces.size(), 1);
  std::vector<std::int64_t> largest(face_count, -1);
  std::vector<double> area(face_count, 0.0);
  auto normalOf = [&](const Triangle& t) {
    return cross(w.positions[t[1]] - w.positions[t[0]], w.positions[t[2]] - w.positions[t[0]]);
  };
  for (std::size_t t = 0; t < w.triangles.size(); ++t) {
    const double a = length(normalOf(w.triangles[t]));
    if (a > area[w.triangle_face[t]]) {
      area[w.triangle_face[t]] = a;
      largest[w.triangle_face[t]] = static_cast<std::int64_t>(t);
    }
  }
  std::vector<SnapPlane> planes;
  std::vector<bool> planar(face_count, true);
  std::vector<Vec3> normal(face_count);
  std::vector<double> offset(face_count);
  for (std::size_t f = 0; f < face_count; ++f) {
    if (largest[f] < 0) { planar[f] = false; continue; }
    normal[f] = normalized(normalOf(w.triangles[largest[f]]));
    offset[f] = dot(normal[f], w.positions[w.triangles[largest[f]][0]]);
  }
  for (std::size_t t = 0; t < w.triangles.size(); ++t) {
    const std::uint32_t f = w.triangle_face[t];
    for (std::uint32_t p : w.triangles[t])
      if (planar[f] && std::abs(dot(normal[f], w.positions[p]) - offset[f]) > eps) planar[f] = false;
  }
  for (std::size_t f = 0; f < face_count; ++f) {
    if (!planar[f]) continue;
    const Triangle& t = w.triangles[largest[f]];
    auto exact = [&](std::uint32_t i) { return Point(w.positions[i].x, w.positions[i].y, w.positions[i].z); };
    planes.push_back({normal[f], offset[f], Kernel::Plane_3(exact(t[0]), exact(t[1]), exact(t[2]))});
  }
  return planes;
}

bool axisParallel(const SnapPlane& plane) {
  const Kernel::Vector_3 n = plane.exact.orthogonal_vector();
  return (n.x() == 0) + (n.y() == 0) + (n.z() == 0) == 2;
}

// Moves the operand's vertices within `snap` of a plane onto it. A vertex near several planes
// should end on all of them: projected onto an oblique plane (a sloped clip, whose exact plane
// through rounded points leans by 1e-15) after an axis-parallel one, it leaves the latter (a wall
// face its tool face is flush with), and that tool face stays a hair inside the host as a sheet.
// Such a vertex is projected again with the axis-parallel planes last. Returns the moved vertices
// with their former points.
std::vector<std::pair<SurfaceMesh::Vertex_index, Point>> snapToPlanes(Operand& operand, const std::vector<SnapPlane>& planes,
                                                                      double snap, bool again = true) {
  std::vector<std::pair<SurfaceMesh::Vertex_index, Point>> moved;
  if (planes.empty() || operand.mesh.number_of_vertices() * planes.size() > 4'000'000) return moved;
  std::vector<const SnapPlane*> near;
  for (auto v : operand.mesh.vertices()) {
    Point& p = operand.mesh.point(v);
    const Point before = p;
    const Vec3 d{CGAL::to_double(p.x()), CGAL::to_double(p.y()), CGAL::to_double(p.z())};
    near.clear();
    for (const SnapPlane& plane : planes) {
      const double distance = std::abs(dot(plane.normal, d) - plane.offset);
      if (distance > snap) continue;
      near.push_back(&plane);
      if (plane.exact.oriented_side(p) != CGAL::ON_ORIENTED_BOUNDARY) p = plane.exact.projection(p);
    }
    if (p == before) continue;
    moved.emplace_back(v, before);
    const bool on_all = std::all_of(near.begin(), near.end(), [&](const SnapPlane* plane) {
      return plane->exact.oriented_side(p) == CGAL::ON_ORIENTED_BOUNDARY;
    });
    if (!on_all && again) {
      // Oblique planes first, then the axis-parallel ones, which keep each other.
      std::stable_sort(near.begin(), near.end(), [](const SnapPlane* l, const SnapPlane* r) { return axisParallel(*l) < axisParallel(*r); });
      p = before;
      for (const SnapPlane* plane : near)
        if (plane->exact.oriented_side(p) != CGAL::ON_ORIENTED_BOUNDARY) p = plane->exact.projection(p);
    }
  }
  return moved;
}

// Snaps a checked operand to the planes unless that makes it self-intersect (moved vertices can
// fold thin triangles over each other or flatten them): the corefinement needs operands free of
// self-intersections and does not terminate on some that are not. Such an operand stays unsnapped.
void snapIfSound(Operand& operand, const std::vector<SnapPlane>& planes, double snap, bool again = true) {
  const auto moved = snapToPlanes(operand, planes, snap, again);
  if (moved.empty() || !PMP::does_self_intersect(operand.mesh)) return;
  for (const auto& [v, p] : moved) operand.mesh.point(v) = p;
}

// first := first OP second; second is corefined too. Returns kDone, kFailed or kTooLarge; adds the
// work units spent to `work` (also when it gives up).
//
// The corefinement orders its work by the addresses of the two meshes (the one at the lower address
// goes first), and that order shows in the result's vertex and triangle order. Operands live on
// stacks and heaps of any thread, so the two meshes are moved into one array for the operation:
// the first operand always at the lower address, and the result the same on every run.
BooleanOutcome corefine(Operand& first, Operand& second, BooleanOperation operation, std::size_t max_work,
                        std::size_t* work = nullptr) {
  std::array<SurfaceMesh, 2> meshes{std::move(first.mesh), std::move(second.mesh)};
  struct MoveBack {
    std::array<SurfaceMesh, 2>& meshes;
    Operand& first;
    Operand& second;
    ~MoveBack() {
      first.mesh = std::move(meshes[0]);
      second.mesh = std::move(meshes[1]);
    }
  } move_back{meshes, first, second};
  SurfaceMesh& a = meshes[0];
  SurfaceMesh& b = meshes[1];
  VisitorState state;
  state.tags = {{&a, first.tags}, {&b, second.tags}};
  state.max_work = max_work;
  const auto np = CGAL::parameters::visitor(TagVisitor(&state));
  struct AddWork {
    const VisitorState& state;
    std::size_t* work;
    ~AddWork() {
      if (work) *work += std::min(state.work, state.max_work);
    }
  } add_work{state, work};
  try {
    bool ok = false;
    switch (operation) {
      case BooleanOperation::kDifference:
        ok = PMP::corefine_and_compute_difference(a, b, a, np);
        break;
      case BooleanOperation::kUnion:
        ok = PMP::corefine_and_compute_union(a, b, a, np);
        break;
      case BooleanOperation::kIntersection:
        ok = PMP::corefine_and_compute_intersection(a, b, a, np);
        break;
    }
    return ok ? BooleanOutcome::kDone : BooleanOutcome::kFailed;
  } catch (const WorkExceeded&) {
    return BooleanOutcome::kTooLarge;
  }
}

// The result in a canonical order: its points sorted by coordinates, its triangles by face tag and
// points. The corefinement numbers new points and faces in the order it meets intersections, which
// follows the addresses of its internal boxes (heap placement, so allocator and threads); the result
// as a set of triangles does not depend on it, and so the mesh built from it does not either.
Mesh toMesh(const Operand& operand, const std::vector<MeshFace>& face_table, double eps) {
  const SurfaceMesh& sm = operand.mesh;
  std::vector<Vec3> raw(sm.number_of_vertices() + sm.number_of_removed_vertices());
  std::vector<std::uint32_t> live;
  Box3 box;
  for (auto v : sm.vertices()) {
    const Point& p = sm.point(v);
    raw[v.idx()] = {CGAL::to_double(p.x()), CGAL::to_double(p.y()), CGAL::to_double(p.z())};
    box.add(raw[v.idx()]);
    live.push_back(static_cast<std::uint32_t>(v.idx()));
  }
  std::sort(live.begin(), live.end(), [&raw](std::uint32_t l, std::uint32_t r) {
    return std::tie(raw[l].x, raw[l].y, raw[l].z) < std::tie(raw[r].x, raw[r].y, raw[r].z);
  });
  std::vector<Vec3> sorted(live.size());
  for (std::size_t i = 0; i < live.size(); ++i) sorted[i] = raw[live[i]];
  // The exact result is consistent: only points that rounding to doubles brought together are
  // welded, with the shape's relative tolerance rather than the (much larger) modelling tolerance,
  // which would collapse small but real features of the cut.
  const double rounding = Tolerance::forBox(box).length;
  std::vector<Vec3> positions;
  const std::vector<std::uint32_t> sorted_ids = weldPoints(sorted, rounding, positions);
  std::vector<std::uint32_t> ids(raw.size(), 0);
  for (std::size_t i = 0; i < live.size(); ++i) ids[live[i]] = sorted_ids[i];
  struct TaggedTriangle {
    std::uint32_t tag;
    Triangle tri;
  };
  std::vector<TaggedTriangle> tagged;
  tagged.reserve(sm.number_of_faces());
  for (FaceIndex f : sm.faces()) {
    Triangle tri{};
    int k = 0;
    for (auto v : CGAL::vertices_around_face(sm.halfedge(f), sm)) {
      if (k < 3) tri[k] = ids[v.idx()];
      ++k;
    }
    if (k != 3) continue;  // corefinement output is triangulated
    // Smallest point first, turning the corners round so that the orientation stays.
    std::rotate(tri.begin(), std::min_element(tri.begin(), tri.end()), tri.end());
    tagged.push_back({std::min<std::uint32_t>(operand.tags[f], static_cast<std::uint32_t>(face_table.size() - 1)), tri});
  }
  std::sort(tagged.begin(), tagged.end(), [](const TaggedTriangle& l, const TaggedTriangle& r) {
    return std::tie(l.tag, l.tri) < std::tie(r.tag, r.tri);
  });
  std::vector<Triangle> triangles;
  std::vector<std::uint32_t> triangle_face;
  triangles.reserve(tagged.size());
  triangle_face.reserve(tagged.size());
  for (const TaggedTriangle& t : tagged) {
    triangles.push_back(t.tri);
    triangle_face.push_back(t.tag);
  }
  Mesh mesh = assembleMesh(positions, triangles, triangle_face, face_table, rounding);
  mesh.tolerance = eps;
  return mesh;
}

MeshFace hostColour(const Mesh& host) {
  for (const MeshFace& f : host.faces)
    if (f.has_color) return f;
  return {};
}

std::vector<MeshFace> faceTable(const Mesh& first, std::span<const Mesh> others, bool others_take_host_colour) {
  std::vector<MeshFace> table = first.faces;
  if (table.empty()) table.push_back({});
  const MeshFace host = hostColour(first);
  for (const Mesh& m : others) {
    const std::size_t count = std::max<std::size_t>(m.faces.size(), 1);
    for (std::size_t f = 0; f < count; ++f)
      table.push_back(others_take_host_colour || f >= m.faces.size() ? host : m.faces[f]);
  }
  return table;
}

std::uint32_t faceCount(const Mesh& m) { return static_cast<std::uint32_t>(std::max<std::size_t>(m.faces.size(), 1)); }

BooleanResult computeBooleanUnguarded(const Mesh& first, const Mesh& second, BooleanOperation operation,
                                      double eps, const BooleanLimits& limits, std::size_t& work) {
  const bool difference = operation == BooleanOperation::kDifference;
  if (second.empty()) {
    if (operation == BooleanOperation::kIntersection) return {Mesh{}, BooleanOutcome::kDone};
    return {first, BooleanOutcome::kNothingToDo};
  }
  if (first.empty()) {
    if (operation == BooleanOperation::kUnion) return {second, BooleanOutcome::kDone};
    return {Mesh{}, BooleanOutcome::kNothingToDo};
  }
  if (!boxesOverlap(boundingBox(first), boundingBox(second), eps)) {
    if (difference) return {first, BooleanOutcome::kNothingToDo};
    if (operation == BooleanOperation::kIntersection) return {Mesh{}, BooleanOutcome::kDone};
  }
  const std::size_t triangles = first.triangleCount() + second.triangleCount();
  if (triangles > limits.max_triangles) return {first, BooleanOutcome::kTooLarge};
  work = triangles;
  if (difference) {
    const Mesh* tool = &second;
    const std::uint32_t tag_base = faceCount(first);
    if (std::optional<Mesh> cut = subtractConvexTools(first, std::span(&tool, 1), std::span(&tag_base, 1),
                                                      faceTable(first, std::span<const Mesh>(&second, 1), true), eps))
      return {std::move(*cut), BooleanOutcome::kDone, work};
  }
  Operand a, b;
  BooleanOutcome outcome = buildOperand(first, 0, eps, a);
  if (outcome == BooleanOutcome::kDone) outcome = buildOperand(second, faceCount(first), eps, b);
  if (outcome == BooleanOutcome::kDone) {
    snapIfSound(b, planarFaces(first, eps), kSnapFactor * eps);
    outcome = corefine(a, b, operation, limits.max_work, &work);
  }
  if (outcome != BooleanOutcome::kDone) return {first, outcome, work};
  const std::vector<MeshFace> table = faceTable(first, std::span<const Mesh>(&second, 1), difference);
  return {toMesh(a, table, eps), BooleanOutcome::kDone, work};
}

// Groups of openings whose boxes overlap (transitively), smallest member first.
std::vector<std::vector<std::size_t>> overlapGroups(const std::vector<Box3>& boxes,
                                                    const std::vector<std::size_t>& members, double eps) {
  std::vector<std::size_t> parent(members.size());
  std::iota(parent.begin(), parent.end(), 0);
  auto root = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  // Sweep along x so that only boxes overlapping in x are compared.
  std::vector<std::size_t> order(members.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) {
    return boxes[members[l]].min.x < boxes[members[r]].min.x;
  });
  for (std::size_t i = 0; i < order.size(); ++i)
    for (std::size_t j = i + 1; j < order.size(); ++j) {
      const Box3& bi = boxes[members[order[i]]];
      const Box3& bj = boxes[members[order[j]]];
      if (bj.min.x > bi.max.x + eps) break;
      if (boxesOverlap(bi, bj, eps)) parent[root(order[i])] = root(order[j]);
    }
  std::unordered_map<std::size_t, std::size_t> group_of;
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < members.size(); ++i) {
    auto [it, inserted] = group_of.try_emplace(root(i), groups.size());
    if (inserted) groups.emplace_back();
    groups[it->second].push_back(members[i]);
  }
  return groups;
}

// Appends `operand`'s faces to a soup (exact points are shared, not rounded).
void appendToSoup(const Operand& operand, std::vector<Point>& points, std::vector<Polygon>& polygons,
                  std::vector<std::uint32_t>& tags) {
  const SurfaceMesh& sm = operand.mesh;
  const std::size_t base = points.size();
  std::vector<std::size_t> index(sm.number_of_vertices() + sm.number_of_removed_vertices());
  std::size_t n = 0;
  for (auto v : sm.vertices()) {
    index[v.idx()] = base + n++;
    points.push_back(sm.point(v));
  }
  for (FaceIndex f : sm.faces()) {
    Polygon polygon;
    for (auto v : CGAL::vertices_around_face(sm.halfedge(f), sm)) polygon.push_back(index[v.idx()]);
    polygons.push_back(std::move(polygon));
    tags.push_back(operand.tags[f]);
  }
}

Operand copyOf(const Operand& operand) {
  Operand copy;
  copy.mesh = operand.mesh;
  copy.tags = copy.mesh.property_map<FaceIndex, std::uint32_t>("f:tag").first;
  return copy;
}

// Rebuilds an exact result from its own faces with every check an input gets. A corefinement
// result can be pinched: two openings of a group that touch at a single point unite into a solid
// whose two parts share that vertex. Surface_mesh holds such a vertex with one of its fans only,
// and the soup that rebuilds it splits it into two coincident vertices; either way the mesh then
// violates the corefinement's precondition (a closed surface free of self-intersections), and on
// it the corefinement crashes or never ends. False (operand unchanged) when the result fails.
bool rebuildChecked(Operand& operand) {
  std::vector<Point> points;
  std::vector<Polygon> polygons;
  std::vector<std::uint32_t> tags;
  appendToSoup(operand, points, polygons, tags);
  Operand rebuilt;
  if (buildOperand(std::move(points), std::move(polygons), tags, true, rebuilt) != BooleanOutcome::kDone) return false;
  std::swap(operand, rebuilt);
  return true;
}

// The slow path when a group of openings does not unite into a sound tool: the openings are
// subtracted one at a time, each from the checked result of the ones before. An opening whose
// step fails or leaves an unsound result is left out, with the reason.
OpeningsResult subtractOneByOne(Operand host, std::vector<std::optional<Operand>>& operands,
                                const std::vector<std::size_t>& valid, const std::vector<MeshFace>& table,
                                double eps, const BooleanLimits& limits, OpeningsResult& result) {
  bool cut = false;
  BooleanOutcome worst = BooleanOutcome::kFailed;
  for (std::size_t i : valid) {
    Operand step = copyOf(host);
    BooleanOutcome o = corefine(step, *operands[i], BooleanOperation::kDifference, limits.max_work);
    if (o == BooleanOutcome::kDone && !rebuildChecked(step)) o = BooleanOutcome::kFailed;
    result.per_opening[i] = o;
    if (o == BooleanOutcome::kDone) {
      std::swap(host, step);
      cut = true;
    } else {
      worst = o;
    }
  }
  result.outcome = cut ? BooleanOutcome::kDone : worst;
  if (cut) result.mesh = toMesh(host, table, eps);
  return result;
}

OpeningsResult subtractOpeningMeshesUnguarded(const Mesh& host, std::span<const Mesh> openings, double eps,
                                         const BooleanLimits& limits, bool again) {
  OpeningsResult result;
  result.mesh = host;
  result.per_opening.assign(openings.size(), BooleanOutcome::kNothingToDo);
  const Box3 host_box = boundingBox(host);
  std::vector<Box3> boxes(openings.size());
  std::vector<std::size_t> meeting;
  std::size_t triangles = host.triangleCount();
  for (std::size_t i = 0; i < openings.size(); ++i) {
    boxes[i] = boundingBox(openings[i]);
    if (!openings[i].empty() && boxesOverlap(host_box, boxes[i], eps)) {
      meeting.push_back(i);
      triangles += openings[i].triangleCount();
    }
  }
  if (meeting.empty() || host.empty()) return result;
  auto refuseAll = [&](BooleanOutcome why) {
    for (std::size_t i : meeting) result.per_opening[i] = why;
    result.outcome = why;
    return result;
  };
  if (triangles > limits.max_triangles) return refuseAll(BooleanOutcome::kTooLarge);

  // Tags of the openings' faces continue after the host's faces.
  std::vector<std::uint32_t> tag_base(openings.size());
  std::uint32_t next_tag = faceCount(host);
  for (std::size_t i = 0; i < openings.size(); ++i) {
    tag_base[i] = next_tag;
    next_tag += faceCount(openings[i]);
  }
  const std::vector<MeshFace> table = faceTable(host, openings, true);
  {
    std::vector<const Mesh*> tools;
    std::vector<std::uint32_t> bases;
    for (std::size_t i : meeting) {
      tools.push_back(&openings[i]);
      bases.push_back(tag_base[i]);
    }
    if (std::optional<Mesh> cut = subtractConvexTools(host, tools, bases, table, eps)) {
      for (std::size_t i : meeting) result.per_opening[i] = BooleanOutcome::kDone;
      result.outcome = BooleanOutcome::kDone;
      result.mesh = std::move(*cut);
      return result;
    }
  }

  // The general path: exact operands per opening, corefined.
  Operand host_operand;
  if (BooleanOutcome o = buildOperand(host, 0, eps, host_operand); o != BooleanOutcome::kDone) return refuseAll(o);
  std::vector<std::optional<Operand>> operands(openings.size());
  std::vector<std::size_t> valid;
  const std::vector<SnapPlane> host_planes = planarFaces(host, eps);
  for (std::size_t i : meeting) {
    operands[i].emplace();
    result.per_opening[i] = buildOperand(openings[i], tag_base[i], eps, *operands[i]);
    if (result.per_opening[i] != BooleanOutcome::kDone) continue;
    snapIfSound(*operands[i], host_planes, kSnapFactor * eps, again);
    valid.push_back(i);
  }

  // Unite each group of overlapping openings; a group of one is its opening.
  std::deque<Operand> united;  // stable addresses for `tools`
  std::vector<const Operand*> tools;
  bool sound = true;
  for (const auto& group : overlapGroups(boxes, valid, eps)) {
    if (group.size() == 1) {
      tools.push_back(&*operands[group[0]]);
      continue;
    }
    Operand& tool = united.emplace_back(copyOf(*operands[group[0]]));
    tools.push_back(&tool);
    for (std::size_t k = 1; k < group.size(); ++k) {
      // Copies: the corefinement changes both operands, and the one-by-one path needs them whole.
      Operand trial = copyOf(tool);
      Operand other = copyOf(*operands[group[k]]);
      const BooleanOutcome o = corefine(trial, other, BooleanOperation::kUnion, limits.max_work);
      result.per_opening[group[k]] = o;
      if (o == BooleanOutcome::kDone) std::swap(tool, trial);
    }
    if (!rebuildChecked(tool)) sound = false;
  }
  if (tools.empty()) {
    result.outcome = BooleanOutcome::kOperandOpen;
    for (std::size_t i : meeting) result.outcome = std::max(result.outcome, result.per_opening[i]);
    return result;
  }
  if (!sound) return subtractOneByOne(std::move(host_operand), operands, valid, table, eps, limits, result);

  // The groups are disjoint and each is sound: together they form one closed tool without
  // self-intersections.
  std::vector<Point> points;
  std::vector<Polygon> polygons;
  std::vector<std::uint32_t> tags;
  for (const Operand* t : tools) appendToSoup(*t, points, polygons, tags);
  Operand tool;
  BooleanOutcome o = buildOperand(std::move(points), std::move(polygons), tags, false, tool);
  if (o == BooleanOutcome::kDone) o = corefine(host_operand, tool, BooleanOperation::kDifference, limits.max_work);
  result.outcome = o;
  if (o != BooleanOutcome::kDone) {
    for (std::size_t i : meeting)
      if (result.per_opening[i] == BooleanOutcome::kDone) result.per_opening[i] = o;
    return result;
  }
  result.mesh = toMesh(host_operand, table, eps);
  if (result.mesh.empty() || isClosed(result.mesh)) return result;
  // The exact result, rounded to doubles, came apart: tools whose faces nearly coincide (a host's
  // own body shifted onto its windows' sills) leave edges that rounding splits. One opening at a
  // time, each step checked after rounding, keeps the cut sound; when that does not close either,
  // the host stays uncut and every opening is recorded as failed.
  Operand fresh;
  if (buildOperand(host, 0, eps, fresh) == BooleanOutcome::kDone) {
    OpeningsResult again = result;
    subtractOneByOne(std::move(fresh), operands, valid, table, eps, limits, again);
    if (again.outcome == BooleanOutcome::kDone && (again.mesh.empty() || isClosed(again.mesh))) return again;
  }
  result.mesh = host;
  result.outcome = BooleanOutcome::kFailed;
  for (std::size_t i : meeting)
    if (result.per_opening[i] == BooleanOutcome::kDone) result.per_opening[i] = BooleanOutcome::kFailed;
  return result;
}

}  // namespace

BooleanResult computeBoolean(const Mesh& first, const Mesh& second, BooleanOperation operation, double eps,
                             const BooleanLimits& limits) {
  std::size_t work = 0;
  try {
    return computeBooleanUnguarded(first, second, operation, eps, limits, work);
  } catch (...) {  // CGAL reports broken input by exceptions; the operand stays uncut
    return {first, BooleanOutcome::kFailed, work};
  }
}

OpeningsResult subtractOpeningMeshes(const Mesh& host, std::span<const Mesh> openings, double eps,
                                const BooleanLimits& limits) {
  try {
    // A tool put on both planes can meet a host face that is not planar in exact arithmetic in a
    // way the corefinement cannot finish; the cut as the plain snap makes it is then the better one.
    OpeningsResult r = subtractOpeningMeshesUnguarded(host, openings, eps, limits, true);
    if (std::any_of(r.per_opening.begin(), r.per_opening.end(), [](BooleanOutcome o) {
          return o != BooleanOutcome::kDone && o != BooleanOutcome::kNothingToDo;
        }))
      r = subtractOpeningMeshesUnguarded(host, openings, eps, limits, false);
    return r;
  } catch (...) {
    OpeningsResult result;
    result.mesh = host;
    result.per_opening.assign(openings.size(), BooleanOutcome::kFailed);
    result.outcome = BooleanOutcome::kFailed;
    return result;
  }
}

BooleanOutcome solidOutcome(const Mesh& mesh, double eps) {
  try {
    Operand operand;
    return buildOperand(mesh, 0, eps, operand);
  } catch (...) {
    return BooleanOutcome::kFailed;
  }
}

}  // namespace ifcengine
