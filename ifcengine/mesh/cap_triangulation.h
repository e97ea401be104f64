#pragma once
// Triangulation of the region enclosed by closed loops of segments in a plane, for the caps that a
// plane clip puts on a cut solid. Loops may nest (holes, islands in holes); inside is where a ray to
// infinity crosses an odd number of segments, so the loops' own orientation does not matter.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace ifcengine {

struct Point2 {
  double x = 0.0;
  double y = 0.0;
};

struct CapTriangulation {
  // Triangles over the input points, then over `extra_points` (numbered after the input points),
  // counter-clockwise.
  std::vector<std::array<std::uint32_t, 3>> triangles;
  // Points the triangulation had to add where segments cross (only for malformed loops).
  std::vector<Point2> extra_points;
};

// `segments` index `points`; every loop must be closed. Safe on degenerate input (repeated points,
// zero-length or crossing segments): the result is then some triangulation of the odd-parity region.
CapTriangulation triangulateCap(const std::vector<Point2>& points,
                                const std::vector<std::pair<std::uint32_t, std::uint32_t>>& segments);

}  // namespace ifcengine
