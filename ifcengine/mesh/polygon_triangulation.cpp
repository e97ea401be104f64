// Constrained Delaunay triangulation of polygons with holes (CGAL's
// Constrained_Delaunay_triangulation_2, exact predicates with inexact constructions). Kept in this
// one file because CGAL translation units compile slowly.
//
// Every loop edge becomes a constraint; faces are then classified by nesting level: flood fill
// from the infinite face, crossing a constrained edge raises the level by one; odd levels are
// inside (an edge covered by an even number of loop edges is no boundary). Exact_predicates_tag lets constraints cross (the crossing point is constructed), so
// self-touching and overlapping loops cannot throw.
#include "ifcengine/mesh/polygon_triangulation.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Constrained_triangulation_plus_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace ifcengine {
namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
struct FaceInfo {
  int nesting = -1;
};
constexpr std::uint32_t kNoIndex = std::numeric_limits<std::uint32_t>::max();
struct VertexInfo {
  std::uint32_t index = kNoIndex;
};
using Vb = CGAL::Triangulation_vertex_base_with_info_2<VertexInfo, Kernel>;
using Fbi = CGAL::Triangulation_face_base_with_info_2<FaceInfo, Kernel>;
using Fb = CGAL::Constrained_triangulation_face_base_2<Kernel, Fbi>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
using CdtBase = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Tds, CGAL::Exact_predicates_tag>;
// The "plus" form counts how many input edges cover each triangulation edge.
using Cdt = CGAL::Constrained_triangulation_plus_2<CdtBase>;

// An edge bounds the polygon when an odd number of loop edges cover it: an edge that a hole shares
// with the outer loop (or two holes share) cancels out.
bool crossesBoundary(const Cdt& cdt, Cdt::Face_handle f, int i) {
  if (!cdt.is_constrained({f, i})) return false;
  const Cdt::Vertex_handle a = f->vertex(Cdt::cw(i)), b = f->vertex(Cdt::ccw(i));
  return cdt.number_of_enclosing_constraints(a, b) % 2 == 1;
}

// Breadth-first marking of nesting levels, starting from the infinite face at level 0. The two
// queues are vectors read from a moving front, kept per thread: a polygon is triangulated for
// nearly every face of a model, and fresh queues cost allocations each time.
void markNesting(Cdt& cdt) {
  for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f) f->info().nesting = -1;
  thread_local std::vector<std::pair<Cdt::Face_handle, int>> border;
  thread_local std::vector<Cdt::Face_handle> queue;
  border.assign(1, {cdt.infinite_face(), 0});
  for (std::size_t next_border = 0; next_border < border.size(); ++next_border) {
    auto [start, level] = border[next_border];
    if (start->info().nesting != -1) continue;
    queue.assign(1, start);
    start->info().nesting = level;
    for (std::size_t next = 0; next < queue.size(); ++next) {
      Cdt::Face_handle f = queue[next];
      for (int i = 0; i < 3; ++i) {
        Cdt::Face_handle n = f->neighbor(i);
        if (n->info().nesting != -1) continue;
        if (crossesBoundary(cdt, f, i)) {
          border.emplace_back(n, level + 1);
        } else {
          n->info().nesting = level;
          queue.push_back(n);
        }
      }
    }
  }
  border.clear();
  queue.clear();
}

// Points beyond this are left out like non-finite ones: the crossing points the triangulation
// constructs in doubles (products of coordinate differences) stay finite below it.
constexpr double kMaxCoordinate = 1e100;

bool usable(const Point2& p) { return std::abs(p.x) <= kMaxCoordinate && std::abs(p.y) <= kMaxCoordinate; }

}  // namespace

PolygonTriangulation triangulatePolygon(const std::vector<Loop2>& loops) { return triangulatePolygon(loops, {}); }

PolygonTriangulation triangulatePolygon(const std::vector<Loop2>& loops, const std::vector<Point2>& interior) {
  PolygonTriangulation out;
  Cdt cdt;
  std::uint32_t base = 0;
  thread_local std::vector<Cdt::Vertex_handle> handles;  // kept per thread, as the queues above
  for (const Loop2& loop : loops) {
    handles.clear();
    for (std::uint32_t i = 0; i < loop.size(); ++i) {
      if (!usable(loop[i])) continue;
      Cdt::Vertex_handle v = cdt.insert(Cdt::Point(loop[i].x, loop[i].y));
      if (v->info().index == kNoIndex) v->info().index = base + i;
      if (handles.empty() || handles.back() != v) handles.push_back(v);
    }
    while (handles.size() > 1 && handles.front() == handles.back()) handles.pop_back();
    if (handles.size() >= 2) {
      for (std::size_t i = 0; i < handles.size(); ++i) {
        Cdt::Vertex_handle a = handles[i];
        Cdt::Vertex_handle b = handles[(i + 1) % handles.size()];
        if (a != b && !(handles.size() == 2 && i == 1)) cdt.insert_constraint(a, b);
      }
    }
    base += static_cast<std::uint32_t>(loop.size());
  }
  // Each point's search starts at the previous one: cheap for points given in grid order.
  Cdt::Face_handle hint;
  for (std::uint32_t i = 0; i < interior.size(); ++i) {
    if (!usable(interior[i])) continue;
    Cdt::Vertex_handle v = cdt.insert(Cdt::Point(interior[i].x, interior[i].y), hint);
    if (v->info().index == kNoIndex) v->info().index = base + i;
    hint = v->face();
  }
  base += static_cast<std::uint32_t>(interior.size());
  if (cdt.dimension() < 2) return out;
  markNesting(cdt);
  for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
    if (f->info().nesting % 2 != 1) continue;
    std::array<std::uint32_t, 3> t{};
    for (int i = 0; i < 3; ++i) {
      VertexInfo& info = f->vertex(i)->info();
      if (info.index == kNoIndex) {  // created where two loop edges cross
        info.index = base + static_cast<std::uint32_t>(out.extra_points.size());
        out.extra_points.push_back({f->vertex(i)->point().x(), f->vertex(i)->point().y()});
      }
      t[i] = info.index;
    }
    out.triangles.push_back(t);
  }
  return out;
}

}  // namespace ifcengine
