/*
 * Runs cutByConvexTool on a beam 0..10 along x with a 1 by 1 section, using a table of tools and
 * operations. Each case expects either no result, where the cut is declined, or a result whose
 * volume must match within 1e-9. A non-empty result must also be closed, while an empty one, as
 * when the tool swallows the beam, is not tested for closedness.
 */
#include "ifcengine/mesh/convex_cut.h"

#include <gtest/gtest.h>

#include <string>

#include "mesh_fixtures.h"

namespace ifcengine {
namespace {

using testing::box;

struct ConvexCase {
  std::string name;  // what makes the case hard
  Mesh tool;
  BooleanOperation operation;
  bool fast;      // the fast path applies
  double volume;  // of the result, when fast
};

// The part is a beam 0..10 along x, 1 x 1 in section.
std::vector<ConvexCase> convexCases() {
  // This box covers the beam from x = 8 onward, so the difference keeps 0..8 (volume 8) and the
  // intersection keeps 8..10 (volume 2).
  const Mesh big_end = box({8, -5, -5}, {20, 5, 5});
  Mesh inclined = box({0, -5, -5}, {10, 5, 5});  // sheared into a slanted end cut
  // Vertices at x = 0 move onto the plane x = 9 + 0.5 z and the rest move to x = 20. Over the
  // beam's z range 0..1 the cut runs from x = 9 to 9.5, so a volume of 9.25 remains.
  for (Vec3& v : inclined.vertices)
    v.x = v.x < 5 ? 9 + 0.5 * v.z : 20;
  return {
      {"end cut by a big box", big_end, BooleanOperation::kDifference, true, 8},
      {"end kept by a big box", big_end, BooleanOperation::kIntersection, true, 2},
      {"slanted end cut, one plane through the beam", inclined, BooleanOperation::kDifference, true, 9.25},
      {"notch: two planes cut the beam", box({4, 0.5, -5}, {6, 5, 5}), BooleanOperation::kDifference, false, 0},
      {"tool misses the beam", box({20, 0, 0}, {21, 1, 1}), BooleanOperation::kDifference, true, 10},
      {"tool swallows the beam", box({-1, -1, -1}, {11, 2, 2}), BooleanOperation::kDifference, true, 0},
      {"end cut flush with the beam's side faces", box({8, 0, 0}, {20, 1, 1}), BooleanOperation::kDifference, true, 8},
      {"non-convex tool", testing::tube(3, 2, 1, 8), BooleanOperation::kDifference, false, 0},
      {"union never", big_end, BooleanOperation::kUnion, false, 0},
  };
}

TEST(ConvexCut, FastPathOnlyWhereOnePlaneCuts) {
  const Mesh beam = box({0, 0, 0}, {10, 1, 1});
  for (const ConvexCase& c : convexCases()) {
    SCOPED_TRACE(c.name);
    const auto r = cutByConvexTool(beam, c.tool, c.operation, 1e-9);
    ASSERT_EQ(r.has_value(), c.fast);
    if (!r) continue;
    EXPECT_NEAR(testing::volumeOf(r->mesh), c.volume, 1e-9);
    if (c.volume > 0) {
      EXPECT_TRUE(testing::isClosed(r->mesh, 1e-9));
    }
  }
}

}  // namespace
}  // namespace ifcengine
