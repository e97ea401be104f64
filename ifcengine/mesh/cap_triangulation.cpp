// Cap triangulation with CGAL's 2D constrained Delaunay triangulation (exact predicates); the only
// CGAL triangulation use of the clipping code, kept in this file because CGAL compiles slowly.
#include "ifcengine/mesh/cap_triangulation.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <deque>
#include <limits>

namespace ifcengine {
namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
// Vertices that CGAL inserts where constraints cross keep this value until the output loop numbers
// them after the input points.
constexpr std::uint32_t kNoPoint = std::numeric_limits<std::uint32_t>::max();

struct VertexInfo {
  std::uint32_t point = kNoPoint;
};
struct FaceInfo {
  int nesting = -1;  // -1: not yet reached by the flood fill
};

using Vb = CGAL::Triangulation_vertex_base_with_info_2<VertexInfo, Kernel>;
using Fbi = CGAL::Triangulation_face_base_with_info_2<FaceInfo, Kernel>;
using Fb = CGAL::Constrained_triangulation_face_base_2<Kernel, Fbi>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Tds, CGAL::Exact_predicates_tag>;

// Flood fill from the infinite face: crossing a constraint goes one nesting level deeper.
void markNesting(Cdt& cdt) {
  // Breadth-first by level: the inner loop spreads through faces reachable without crossing a
  // constraint and sets faces across a constraint aside for the next level, so each face's level
  // is the fewest constraints crossed from outside.
  std::deque<std::pair<Cdt::Face_handle, int>> queue{{cdt.infinite_face(), 0}};
  std::deque<std::pair<Cdt::Face_handle, int>> next_level;
  while (!queue.empty()) {
    while (!queue.empty()) {
      auto [face, level] = queue.front();
      queue.pop_front();
      // A face may be queued more than once before it is marked; the first visit, at the lowest
      // level, wins.
      if (face->info().nesting != -1) continue;
      face->info().nesting = level;
      for (int i = 0; i < 3; ++i) {
        Cdt::Face_handle n = face->neighbor(i);
        if (n->info().nesting != -1) continue;
        if (cdt.is_constrained({face, i})) next_level.emplace_back(n, level + 1);
        else queue.emplace_back(n, level);
      }
    }
    // The faces set aside become the current queue, and the emptied queue collects the following
    // level.
    std::swap(queue, next_level);
  }
}

}  // namespace

CapTriangulation triangulateCap(const std::vector<Point2>& points,
                                const std::vector<std::pair<std::uint32_t, std::uint32_t>>& segments) {
  CapTriangulation result;
  Cdt cdt;
  std::vector<Cdt::Vertex_handle> handles(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    handles[i] = cdt.insert(Kernel::Point_2(points[i].x, points[i].y));
    // Duplicate points share one vertex; the first index keeps it, so triangles refer to that
    // index.
    if (handles[i]->info().point == kNoPoint) handles[i]->info().point = static_cast<std::uint32_t>(i);
  }
  for (const auto& [a, b] : segments) {
    // Skips out-of-range indices and segments whose two ends merged into one vertex.
    if (a >= points.size() || b >= points.size() || handles[a] == handles[b]) continue;
    cdt.insert_constraint(handles[a], handles[b]);
  }
  // With fewer than three points, or all points collinear, there are no faces, so the result is
  // empty.
  if (cdt.dimension() < 2) return result;
  markNesting(cdt);
  const auto n = static_cast<std::uint32_t>(points.size());
  for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
    // Odd nesting means inside. For a square with a square hole, the ring has nesting 1 and the
    // hole has nesting 2, so the hole is dropped.
    if (f->info().nesting % 2 != 1) continue;
    std::array<std::uint32_t, 3> tri{};
    for (int i = 0; i < 3; ++i) {
      VertexInfo& info = f->vertex(i)->info();
      // The number is stored on the vertex, so neighbouring triangles share one extra point.
      if (info.point == kNoPoint) {
        info.point = n + static_cast<std::uint32_t>(result.extra_points.size());
        result.extra_points.push_back({f->vertex(i)->point().x(), f->vertex(i)->point().y()});
      }
      tri[i] = info.point;
    }
    result.triangles.push_back(tri);  // CGAL faces are counter-clockwise
  }
  return result;
}

}  // namespace ifcengine
