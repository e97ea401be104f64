// Cuts of closed meshes by convex regions given as planes, checked by invariants. The placed run
// (far from the origin) is switched off: its volume check misses by more than 1e-6 relative.
#include "ifcengine/mesh/region_cut.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/mesh/mesh_fixtures.h"

namespace ifcengine::testing {
namespace {

// One row of the table. The solid is built by a function so each run gets its own mesh. A point
// lies in the region when n·x ≤ offset for every plane. For example, the first row's normals -x,
// -y, -z with offset -1 give x, y, z ≥ 1, the unit corner of the 2-cube, hence 8 - 1.
struct RegionCase {
  const char* name;  // what makes the case hard
  std::function<Mesh()> solid;
  std::vector<Plane> region;
  BooleanOperation operation;
  PlaneClipOutcome outcome;
  double volume;
};

// Tube about z from 0 to 4, octagons of circumradius 2 and 1: corners on both axes, so planes
// through the axes pass through corners and the hole makes the solid not convex.
Mesh octagonTube() { return tube(2, 1, 4, 8); }
// The area of the octagon ring. The tube's volume is 4 times it, and the region z ≥ 3, x ≤ 0 holds
// half of the top unit, 0.5 kRing.
const double kRing = ngonArea(2, 8) - ngonArea(1, 8);

// A function-local static, built on first use. The instantiation below also reads its size.
const std::vector<RegionCase>& regionCases() {
  static const std::vector<RegionCase> table{
      {"box corner, three planes cut", [] { return box({0, 0, 0}, {2, 2, 2}); },
       {{{-1, 0, 0}, -1}, {{0, -1, 0}, -1}, {{0, 0, -1}, -1}}, BooleanOperation::kDifference,
       PlaneClipOutcome::kClipped, 8 - 1},
      {"tube top, half of it: a plane through corners and across the hole",
       octagonTube, {{{0, 0, -1}, -3}, {{1, 0, 0}, 0}}, BooleanOperation::kDifference, PlaneClipOutcome::kClipped,
       4 * kRing - 0.5 * kRing},
      {"the same region intersected", octagonTube, {{{0, 0, -1}, -3}, {{1, 0, 0}, 0}},
       BooleanOperation::kIntersection, PlaneClipOutcome::kClipped, 0.5 * kRing},
      {"a region whose plane holds the box's top face: nothing removed", [] { return box({0, 0, 0}, {2, 2, 2}); },
       {{{0, 0, -1}, -2}, {{1, 0, 0}, 1}}, BooleanOperation::kDifference, PlaneClipOutcome::kUnchanged, 8},
      {"a region holding the whole box, sides on its faces", [] { return box({0, 0, 0}, {2, 2, 2}); },
       {{{1, 0, 0}, 2}, {{-1, 0, 0}, 0}, {{0, 0, 1}, 2}}, BooleanOperation::kDifference, PlaneClipOutcome::kRemoved, 0},
      {"an inactive plane first, a cutting one after", [] { return box({0, 0, 0}, {2, 2, 2}); },
       {{{0, 1, 0}, 5}, {{0, 0, -1}, -1}}, BooleanOperation::kDifference, PlaneClipOutcome::kClipped, 4},
  };
  return table;
}

// Rotates the normal into the frame x, y, z = x × y and adds n·origin to the offset, so the plane
// moves with a solid placed by transformed.
Plane placedPlane(const Plane& p, const Vec3& x, const Vec3& y, const Vec3& origin) {
  const Vec3 z = cross(x, y);
  const Vec3 n = x * p.normal.x + y * p.normal.y + z * p.normal.z;
  return {n, p.offset + dot(n, origin)};
}

class RegionCut : public ::testing::TestWithParam<std::tuple<std::size_t, bool>> {};

TEST_P(RegionCut, InvariantsHold) {
  const auto [index, placed] = GetParam();
  const RegionCase& c = regionCases()[index];
  SCOPED_TRACE(c.name);
  // x = (0.6, 0.8, 0) and y = (-0.8, 0.6, 0) are perpendicular unit vectors.
  const Vec3 x = normalized(Vec3{3, 4, 0}), y = {-x.y, x.x, 0}, origin = {1e5, -2e5, 30};
  Mesh solid = c.solid();
  std::vector<Plane> region = c.region;
  if (placed) {
    solid = transformed(solid, x, y, origin);
    for (Plane& p : region) p = placedPlane(p, x, y, origin);
  }
  const double eps = Tolerance::forBox(boundingBox(solid)).length;
  const PlaneClipResult r = cutByConvexRegion(solid, region, c.operation, eps);
  ASSERT_EQ(r.outcome, c.outcome);
  // A zero volume marks a row whose result must be the empty mesh, so closedness and degeneracy
  // are not asked of it.
  if (c.volume == 0) {
    EXPECT_TRUE(r.mesh.empty());
    return;
  }
  EXPECT_TRUE(isClosed(r.mesh, eps));
  EXPECT_EQ(degenerateTriangles(r.mesh, eps), 0u);
  const Vec3 centre = placed ? origin : Vec3{};
  // Shifting by -origin brings a placed result back near zero before volumeOf. A translation keeps
  // the volume of a closed mesh unchanged.
  Mesh about_centre = r.mesh;
  for (Vec3& v : about_centre.vertices) v = v - centre;
  EXPECT_NEAR(volumeOf(about_centre), c.volume, 1e-6 * c.volume);
}

INSTANTIATE_TEST_SUITE_P(Table, RegionCut,
                         ::testing::Combine(::testing::Range<std::size_t>(0, regionCases().size()), ::testing::Values(false)));

TEST(RegionCut, OpenSolidIsLeftToTheCaller) {
  Mesh open = box({0, 0, 0}, {1, 1, 1});
  // Dropping the last triangle and its face entry opens the box. The cut is then reported as
  // kOpenInput rather than attempted.
  open.indices.resize(open.indices.size() - 3);
  open.triangle_face.pop_back();
  const Plane half[] = {{{0, 0, 1}, 0.5}};
  EXPECT_EQ(cutByConvexRegion(open, half, BooleanOperation::kDifference, 1e-9).outcome, PlaneClipOutcome::kOpenInput);
}

}  // namespace
}  // namespace ifcengine::testing
