#pragma once
// Triangulation of planar polygons with holes.
//
// Input: loops of 2D points; each loop is closed implicitly (last point connects to the first).
// Loops may be given in any orientation and order: what is inside follows from nesting (a point is
// inside when it lies within an odd number of loops), so holes and islands in holes both work.
// Degenerate input (repeated points, collinear runs, holes that touch the outer loop or each
// other, zero-area loops) is handled; it never crashes. Output: triangles as triples of indices
// into the concatenation of all input loops, counter-clockwise in the 2D plane. Points that the
// triangulation merges (duplicates) are reported with the index of their first occurrence; points
// it creates where loop edges cross get indices from the input count on (extra_points).
// Safe on untrusted input; cost O(n log n) in the total number of points.

#include <array>
#include <cstdint>
#include <vector>

namespace ifcengine {

struct Point2 {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const Point2&, const Point2&) = default;
};

using Loop2 = std::vector<Point2>;

struct PolygonTriangulation {
  std::vector<std::array<std::uint32_t, 3>> triangles;
  std::vector<Point2> extra_points;  // index input_count + k is extra_points[k]
};

PolygonTriangulation triangulatePolygon(const std::vector<Loop2>& loops);

// The same with free points inside the polygon that become triangle corners (grid points of a
// curved face). Their indices follow the loops' points (input_count counts them too); points
// outside the polygon are left out. Keep them off the loop edges: a point on an edge splits it.
PolygonTriangulation triangulatePolygon(const std::vector<Loop2>& loops, const std::vector<Point2>& interior);

}  // namespace ifcengine
