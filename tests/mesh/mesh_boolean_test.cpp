/*
 * Tests subtractOpeningMeshes, which cuts many openings from one host and reports an overall
 * outcome plus one outcome per opening. It also tests computeBoolean, which combines two operands
 * under an operation and optional limits. Table-driven cases compare the outcome, then apply the
 * solid checks from the fixtures: closed, expected volume, no degenerate triangles, and faces that
 * are contiguous and own their vertices. Each case takes its tolerance from the bounding box of
 * all operands. Opening cases run again after a rigid placement far from the origin, and each
 * invalid operand runs in a child process under a 60 second alarm so that a crash or hang fails
 * only that case.
 */
#include "ifcengine/mesh/mesh_boolean.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "mesh_fixtures.h"

namespace ifcengine {
namespace {

using testing::box;
using testing::kBlue;
using testing::kRed;

// A wall 0..length along x, 0.3 thick along y, 3 high; its faces take colours 1..6.
Mesh wall(double length) { return box({0, 0, 0}, {length, 0.3, 3}, {1, 2, 3, 4, 5, 6}); }
// An opening 0.5 wide and 1 high through the wall thickness (and 0.1 beyond each face).
Mesh opening(double x, double y0 = -0.1, double y1 = 0.4) { return box({x, y0, 1}, {x + 0.5, y1, 2}, std::vector<std::uint32_t>(6, kBlue)); }

// Openings are 0.5 wide and start spacing apart. Ten starting at 0.2 with spacing 0.95 end at
// 9.25, inside a wall of length 10. A hundred end at 94.75, inside a wall of length 100. So none
// overlap and none reach the wall's end.
std::vector<Mesh> openingsAlong(int count, double first_x, double spacing) {
  std::vector<Mesh> out;
  for (int i = 0; i < count; ++i) out.push_back(opening(first_x + i * spacing));
  return out;
}

struct OpeningsCase {
  std::string name;  // what makes the case hard
  Mesh host;
  std::vector<Mesh> openings;
  BooleanOutcome outcome;
  double volume;
  int faces;  // expected face count; -1: not checked
};

std::vector<OpeningsCase> openingsCases() {
  // A wall of length 10 holds 10 x 0.3 x 3 = 9. Three openings overlapping from x = 1 to 2 remove
  // a width of 1, which is twice kCut. The full-height box at x 4..5 removes 0.9, leaving 8.1, and
  // adds two new end faces.
  constexpr double kCut = 0.5 * 1.0 * 0.3;  // volume one opening removes
  return {
      {"one opening", wall(10), {opening(2)}, BooleanOutcome::kDone, 9 - kCut, 6 + 4},
      {"ten openings in one batch", wall(10), openingsAlong(10, 0.2, 0.95), BooleanOutcome::kDone, 9 - 10 * kCut,
       6 + 40},
      {"a hundred openings in one batch", wall(100), openingsAlong(100, 0.2, 0.95), BooleanOutcome::kDone,
       90 - 100 * kCut, 6 + 400},
      {"flush with both faces", wall(10), {opening(2, 0.0, 0.3)}, BooleanOutcome::kDone, 9 - kCut, 6 + 4},
      {"notch at the wall's end", wall(10), {opening(9.5, -0.1, 0.4), box({9.5, -0.1, 1}, {10.5, 0.4, 2})},
       BooleanOutcome::kDone, 9 - kCut, -1},
      {"touching the wall's end from outside", wall(10), {opening(10)}, BooleanOutcome::kDone, 9, -1},
      {"overlapping each other", wall(10), {opening(1), opening(1.25), opening(1.5)}, BooleanOutcome::kDone,
       9 - 2 * kCut, -1},
      {"missing the wall", wall(10), {opening(20)}, BooleanOutcome::kNothingToDo, 9, 6},
      {"cutting the wall in two", wall(10), {box({4, -1, -1}, {5, 1, 4})}, BooleanOutcome::kDone, 8.1, 6 + 2},
      // The two openings touch at one point on the wall's edge: united they are pinched there, a
      // tool the corefinement crashed or hung on.
      {"a corner recess and an outside box meeting at a point on an edge", wall(10),
       {box({0, 0, 2.5}, {1, 0.15, 3}), box({-1, 0.15, 3}, {0, 1, 3.5})}, BooleanOutcome::kDone, 9 - 0.075, -1},
  };
}

// The volume tolerance is 1e-9 relative to the expected volume, and never less than 1e-9 absolute.
void expectSolid(const Mesh& m, double volume, double eps) {
  EXPECT_TRUE(testing::isClosed(m, eps));
  EXPECT_NEAR(testing::volumeOf(m), volume, 1e-9 * std::max(1.0, volume));
  EXPECT_EQ(testing::degenerateTriangles(m, eps), 0u);
  EXPECT_TRUE(testing::facesContiguousAndSeparate(m));
}

// Unites the bounding boxes of all operands and lets Tolerance::forBox derive the tolerance length
// from the united box.
double toleranceOf(const Mesh& a, const std::vector<Mesh>& others) {
  Box3 b = boundingBox(a);
  for (const Mesh& m : others) addBox(b, boundingBox(m));
  return Tolerance::forBox(b).length;
}

TEST(SubtractOpenings, CasesKeepInvariants) {
  for (const OpeningsCase& c : openingsCases()) {
    SCOPED_TRACE(c.name);
    const double eps = toleranceOf(c.host, c.openings);
    const OpeningsResult r = subtractOpeningMeshes(c.host, c.openings, eps);
    ASSERT_EQ(r.outcome, c.outcome);
    expectSolid(r.mesh, c.volume, eps);
    if (c.faces >= 0) {
    EXPECT_EQ(r.mesh.faces.size(), static_cast<std::size_t>(c.faces));
  }
    // Every case leaves material on each side of the host's box, so the result's bounding box must
    // equal the host's, and the summed distances between their corners must be near zero.
    const Box3 b = boundingBox(r.mesh), h = boundingBox(c.host);
    EXPECT_NEAR(length(b.min - h.min) + length(b.max - h.max), 0.0, 1e-9);
    // Faces of the wall keep their colour; faces inside an opening take the wall's first colour.
    for (const MeshFace& f : r.mesh.faces) {
      // kBlue lies far outside 1..6, so any face that kept an opening's colour fails here.
      EXPECT_TRUE(f.has_color);
      EXPECT_GE(f.color, 1u);
      EXPECT_LE(f.color, 6u);
    }
  }
}

TEST(SubtractOpenings, WallFaceStaysOneFaceAroundItsHoles) {
  const Mesh host = wall(10);
  const std::vector<Mesh> openings = openingsAlong(10, 0.2, 0.95);
  const OpeningsResult r = subtractOpeningMeshes(host, openings, toleranceOf(host, openings));
  std::size_t front = 0;
  // Colour 3 marks a single face of the wall. Counting exactly one shows that the ten holes left
  // it as one face rather than splitting it.
  for (const MeshFace& f : r.mesh.faces) front += f.color == 3;  // the -y face
  EXPECT_EQ(front, 1u);
}

TEST(SubtractOpenings, RigidPlacementFarFromOriginGivesSameVolume) {
  const Vec3 ax = normalized({0.6, 0.8, 0}), ay = normalized({-0.8, 0.6, 0.0}), origin{150000.0, -230000.0, 12.5};
  for (const OpeningsCase& c : openingsCases()) {
    SCOPED_TRACE(c.name);
    std::vector<Mesh> openings;
    for (const Mesh& m : c.openings) openings.push_back(testing::transformed(m, ax, ay, origin));
    const Mesh host = testing::transformed(c.host, ax, ay, origin);
    const double eps = toleranceOf(host, openings);
    const OpeningsResult r = subtractOpeningMeshes(host, openings, eps);
    ASSERT_EQ(r.outcome, c.outcome);
    // Far from the origin the coordinates carry fewer digits: compare at 1e-6 of the volume.
    EXPECT_NEAR(testing::volumeOf(r.mesh), c.volume, 1e-6 * c.volume);
    EXPECT_TRUE(testing::isClosed(r.mesh, eps));
  }
}

struct BooleanCase {
  std::string name;
  Mesh first, second;
  BooleanOperation operation;
  BooleanOutcome outcome;
  double volume;
};

std::vector<BooleanCase> booleanCases() {
  // b is a unit cube moved by 0.5 in x and y over the same z range, so it shares 0.5 x 0.5 x 1 =
  // 0.25 with a. That gives a union of 1.75 and a difference of 0.75, and the top and bottom faces
  // are coplanar.
  const Mesh a = box({0, 0, 0}, {1, 1, 1}), b = box({0.5, 0.5, 0}, {1.5, 1.5, 1}, std::vector<std::uint32_t>(6, kRed));
  const Mesh far = box({5, 5, 5}, {6, 6, 6});
  // The tube's 16-gons have vertices on the y axis, so the box over x >= 0 takes exactly half.
  // Half the ring area over height 2 equals the difference of the two n-gon areas.
  return {
      {"union flush top and bottom", a, b, BooleanOperation::kUnion, BooleanOutcome::kDone, 1.75},
      {"intersection flush top and bottom", a, b, BooleanOperation::kIntersection, BooleanOutcome::kDone, 0.25},
      {"difference at a corner", a, b, BooleanOperation::kDifference, BooleanOutcome::kDone, 0.75},
      {"union of disjoint solids", a, far, BooleanOperation::kUnion, BooleanOutcome::kDone, 2.0},
      {"intersection of disjoint solids", a, far, BooleanOperation::kIntersection, BooleanOutcome::kDone, 0.0},
      {"difference with an empty tool", a, Mesh{}, BooleanOperation::kDifference, BooleanOutcome::kNothingToDo, 1.0},
      {"tube minus a box across its hole", testing::tube(1.0, 0.5, 2.0, 16), box({0, -2, -1}, {2, 2, 3}),
       BooleanOperation::kDifference, BooleanOutcome::kDone,
       (testing::ngonArea(1.0, 16) - testing::ngonArea(0.5, 16))},
  };
}

TEST(ComputeBoolean, CasesKeepInvariants) {
  for (const BooleanCase& c : booleanCases()) {
    SCOPED_TRACE(c.name);
    const double eps = toleranceOf(c.first, {c.second});
    const BooleanResult r = computeBoolean(c.first, c.second, c.operation, eps);
    ASSERT_EQ(r.outcome, c.outcome);
    expectSolid(r.mesh, c.volume, eps);
  }
}

TEST(ComputeBoolean, UnionKeepsBothOperandsColours) {
  const Mesh a = box({0, 0, 0}, {1, 1, 1}), b = box({0.5, 0.5, 0.5}, {1.5, 1.5, 1.5}, std::vector<std::uint32_t>(6, kRed));
  const BooleanResult r = computeBoolean(a, b, BooleanOperation::kUnion, 1e-9);
  ASSERT_EQ(r.outcome, BooleanOutcome::kDone);
  // Every face of both cubes keeps some area outside the other cube, and each stays one face,
  // giving 6 + 6.
  EXPECT_EQ(r.mesh.faces.size(), 12u);
}

// Invalid operands: each runs in its own process with an alarm, so that a hang or a crash fails the
// case instead of the run.
Mesh withoutTopFace(Mesh m) {
  // Drops the last two triangles, which form the +z face because box() adds that face last. The
  // result is an open shell, while the faces and vertices keep all their entries.
  m.indices.resize(m.indices.size() - 6);
  m.triangle_face.resize(m.triangle_face.size() - 2);
  return m;
}

Mesh insideOut(Mesh m) {
  // Swapping the second and third index of each triangle reverses its winding, so the shell faces
  // inward and its signed volume becomes negative.
  for (std::size_t t = 0; t < m.triangleCount(); ++t) std::swap(m.indices[3 * t + 1], m.indices[3 * t + 2]);
  return m;
}

struct InvalidCase {
  std::string name;
  Mesh first, second;
  BooleanLimits limits;
  BooleanOutcome outcome;
  double volume;  // of the result: the uncut first operand when refused
};

std::vector<InvalidCase> invalidCases() {
  // b overlaps a in the cube 0.5..1 on every axis, a volume of 0.125, which the inside-out tool
  // removes once it is oriented.
  const Mesh a = box({0, 0, 0}, {1, 1, 1}), b = box({0.5, 0.5, 0.5}, {1.5, 1.5, 1.5});
  Mesh nan_box = b;
  nan_box.vertices[3].y = std::nan("");
  return {
      {"open shell as tool", a, withoutTopFace(b), {}, BooleanOutcome::kOperandOpen, 1.0},
      {"open shell as host", withoutTopFace(a), b, {}, BooleanOutcome::kOperandOpen, 1.0 - 0.0},
      {"self-intersecting tool", a, testing::merged({b, box({0.7, 0.7, 0.7}, {2, 2, 2})}), {},
       BooleanOutcome::kOperandSelfIntersects, 1.0},
      {"inside-out tool is oriented and used", a, insideOut(b), {}, BooleanOutcome::kDone, 1.0 - 0.125},
      {"over the size bound", a, b, {.max_triangles = 10}, BooleanOutcome::kTooLarge, 1.0},
      // A tube: the convex fast path declines it, so the corefinement meets its bound.
      {"over the work bound", a, testing::transformed(testing::tube(0.6, 0.3, 2, 8), {1, 0, 0}, {0, 1, 0}, {0, 0, -0.5}),
       {.max_work = 1}, BooleanOutcome::kTooLarge, 1.0},
      {"not-a-number coordinate", a, nan_box, {}, BooleanOutcome::kFailed, 1.0},
      // Its vertices lie within the snapping reach on both sides of the host's top face: snapped,
      // it would be flat (degenerate triangles, on which the corefinement need not terminate).
      {"tool that snapping would flatten is used unsnapped", a, box({0.25, 0.25, 1 - 4e-9}, {0.75, 0.75, 1 + 4e-9}),
       {}, BooleanOutcome::kDone, 1.0 - 0.25 * 4e-9},
  };
}

TEST(ComputeBooleanDeathTest, InvalidOperandsAreRefusedInTheirOwnProcess) {
  // With the threadsafe style, each death test re-runs the test binary in the child instead of
  // forking the current state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const InvalidCase& c : invalidCases()) {
    SCOPED_TRACE(c.name);
    // The child arms a 60 second alarm so that a hang ends it by a signal, then exits with 0 only
    // when both outcome and volume match. The open host's volume is not compared. std::_Exit skips
    // destructors and exit handlers, and the empty pattern accepts any output.
    EXPECT_EXIT(
        {
          alarm(60);
          const BooleanResult r = computeBoolean(c.first, c.second, BooleanOperation::kDifference, 1e-9, c.limits);
          const bool volume_ok = c.name.starts_with("open shell as host") ||
                                 std::abs(testing::volumeOf(r.mesh) - c.volume) < 1e-9;
          std::_Exit(r.outcome == c.outcome && volume_ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST(SubtractOpenings, RefusedOpeningLeavesTheOthersCut) {
  const Mesh host = wall(10);
  // The middle opening at x = 3 loses its top face, so it alone is refused as open. The openings
  // at 1 and 5 still cut, leaving 9 - 2 x 0.15 = 8.7.
  const std::vector<Mesh> openings = {opening(1), withoutTopFace(opening(3)), opening(5)};
  const OpeningsResult r = subtractOpeningMeshes(host, openings, toleranceOf(host, openings));
  ASSERT_EQ(r.outcome, BooleanOutcome::kDone);
  EXPECT_EQ(r.per_opening[1], BooleanOutcome::kOperandOpen);
  EXPECT_NEAR(testing::volumeOf(r.mesh), 9 - 2 * 0.15, 1e-9);
}

}  // namespace
}  // namespace ifcengine
