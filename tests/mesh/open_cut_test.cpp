// Cutting convex solids out of open surfaces, and the difference of operands given as pieces,
// checked by area, volume and closedness.
#include <gtest/gtest.h>

#include <algorithm>

#include "ifcengine/mesh/open_cut.h"
#include "ifcengine/mesh/piecewise_difference.h"
#include "tests/mesh/mesh_fixtures.h"

namespace ifcengine::testing {
namespace {

// Sums the area of each index triple: half the length of the cross product of the two edges from
// its first corner. A mesh with no triangles gives 0.
double areaOf(const Mesh& m) {
  double area = 0.0;
  for (std::size_t t = 0; t < m.triangleCount(); ++t) {
    const Vec3& a = m.vertices[m.indices[3 * t]];
    area += 0.5 * length(cross(m.vertices[m.indices[3 * t + 1]] - a, m.vertices[m.indices[3 * t + 2]] - a));
  }
  return area;
}

// The box 4 x 1 x 3 (x -2..2, y 0..1, z 0..3) without its top face: area 4 + 2 * 12 + 2 * 3 = 34.
Mesh openBox() {
  // The top face is taken to be the last one box emits. Its two triangles (six indices), their two
  // triangle_face entries and its face record are dropped together, so the three arrays stay in
  // step.
  Mesh m = box({-2, 0, 0}, {2, 1, 3});
  m.indices.resize(m.indices.size() - 6);
  m.triangle_face.resize(m.triangle_face.size() - 2);
  m.faces.pop_back();
  return m;
}

Mesh reversed(Mesh m) {
  // Swapping the second and third index of every triple flips each triangle's winding, which turns
  // the solid inside out. The i + 2 bound leaves any trailing partial triple alone.
  for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) std::swap(m.indices[i + 1], m.indices[i + 2]);
  return m;
}

struct SurfaceCase {
  const char* name;  // what makes the case hard
  Mesh tool;
  double area;
};

TEST(CutSurfaceByConvexSolid, DropsWhatTheToolCovers) {
  const double kOpen = 34.0;
  // In the last case the tool spans x 1.5..3 and z 2.5..4. It takes 0.5 x 0.5 = 0.25 from the
  // front face, the same from the back, and 1 x 0.5 = 0.5 from the side at x = 2. It finds no top
  // to cut.
  const SurfaceCase cases[] = {
      {"a box through both sides: two holes", box({-0.5, -1, 1}, {0.5, 2, 2}), kOpen - 2},
      {"flush with both sides: the faces on the tool's boundary go too", box({-0.5, 0, 1}, {0.5, 1, 2}), kOpen - 2},
      {"touching one side from outside: nothing goes", box({-0.5, -1, 1}, {0.5, 0, 2}), kOpen},
      {"inside out, through both sides", reversed(box({-0.5, -1, 1}, {0.5, 2, 2})), kOpen - 2},
      {"through a corner and the missing top", box({1.5, -1, 2.5}, {3, 2, 4}), kOpen - 2 * 0.25 - 0.5},
  };
  for (const SurfaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh open box. An empty optional means the tool was refused, as the next
    // test shows.
    const std::optional<Mesh> cut = cutSurfaceByConvexSolid(openBox(), c.tool, 1e-9);
    ASSERT_TRUE(cut);
    EXPECT_NEAR(areaOf(*cut), c.area, 1e-9);
    EXPECT_EQ(degenerateTriangles(*cut, 1e-9), 0u);
  }
}

TEST(CutSurfaceByConvexSolid, RefusesToolsThatBoundNoConvexVolume) {
  // An open box bounds no volume, and the L shape is not convex, so both tools are refused.
  EXPECT_FALSE(cutSurfaceByConvexSolid(openBox(), openBox(), 1e-9));
  const Mesh l_shape = merged({box({0, 0, 0}, {2, 1, 1}), box({0, 0, 1}, {1, 1, 2})});
  EXPECT_FALSE(cutSurfaceByConvexSolid(openBox(), l_shape, 1e-9));
}

TEST(SubtractPieces, TouchingAndOverlappingToolsCutASolidHost) {
  const Mesh host = box({-2, 0, 0}, {2, 1, 3});
  // Back to back at y = 0.5, the second larger; then two boxes overlapping each other.
  const Mesh tools[] = {box({-0.5, -1, 1}, {0.5, 0.5, 2}), box({-0.6, 0.5, 0.9}, {0.6, 2, 2.1}),
                        box({1, -1, 1}, {1.5, 2, 2}), box({1.2, -1, 1.5}, {1.8, 2, 2.5})};
  const PiecewiseResult r = subtractPieces(std::span(&host, 1), tools, 1e-9);
  EXPECT_TRUE(std::all_of(r.per_tool.begin(), r.per_tool.end(), [](BooleanOutcome o) { return o == BooleanOutcome::kDone; }));
  EXPECT_TRUE(isClosed(r.mesh, 1e-9));
  const double overlap = 0.3 * 0.5;
  // The host's volume is 12. Tool 1 keeps y 0..0.5 of a 1 x 1 section (0.5). Tool 2 keeps y 0.5..1
  // of a 1.2 x 1.2 section (0.72). Tools 3 and 4 take 0.5 and 0.6 but share x 1.2..1.5 by z
  // 1.5..2, so together they take 0.95. The result is 12 - 0.5 - 0.72 - 0.95 = 9.83.
  EXPECT_NEAR(volumeOf(r.mesh), 12 - 0.5 - 1.2 * 1.2 * 0.5 - (0.5 + 0.6 - overlap), 1e-9);
}

TEST(SubtractPieces, BackToBackToolsOfOneSectionCutAsOne) {
  const Mesh host = box({-2, 0, 0}, {2, 1, 3});
  for (double split : {0.5, 0.0, 1.0}) {  // the shared plane inside the host, on its faces
    SCOPED_TRACE(split);
    const Mesh tools[] = {box({-0.5, -1, 1}, {0.5, split, 2}), box({-0.5, split, 1}, {0.5, 2, 2})};
    const PiecewiseResult r = subtractPieces(std::span(&host, 1), tools, 1e-9);
    // At split 0 or 1 one tool only touches a face of the host. So outcomes need only avoid
    // refusal or failure rather than all be kDone, and the removed volume is 1 whatever the split.
    EXPECT_TRUE(std::none_of(r.per_tool.begin(), r.per_tool.end(), refusedOrFailed));
    EXPECT_TRUE(isClosed(r.mesh, 1e-9));
    EXPECT_NEAR(volumeOf(r.mesh), 12 - 1, 1e-9);
    EXPECT_EQ(degenerateTriangles(r.mesh, 1e-9), 0u);
  }
}

TEST(SubtractPieces, OpenHostIsCutAsASurface) {
  const Mesh host = openBox();
  const Mesh tools[] = {box({-0.5, -1, 1}, {0.5, 2, 2}), box({5, 5, 5}, {6, 6, 6})};
  const PiecewiseResult r = subtractPieces(std::span(&host, 1), tools, 1e-9);
  EXPECT_EQ(r.per_tool[0], BooleanOutcome::kDone);
  // The second tool lies wholly outside the host. This is reported as nothing to do, not as a
  // failure.
  EXPECT_EQ(r.per_tool[1], BooleanOutcome::kNothingToDo);
  EXPECT_NEAR(areaOf(r.mesh), 34.0 - 2, 1e-9);
}

}  // namespace
}  // namespace ifcengine::testing
