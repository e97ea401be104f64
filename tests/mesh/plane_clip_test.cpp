/*
 * Runs clipByPlane over a table of cases, each giving a solid, a plane and the expected outcome,
 * volume, bounding box and face count. expectClip checks one case: the result must be closed, have
 * the expected volume, have no degenerate triangles, have contiguous and separate faces, and use
 * only colours found on the input's faces. The second test runs the same table again after a
 * rotation and a shift far from the origin, moving the plane with the solid. That run skips the
 * box check, because the expected boxes are in the unplaced frame.
 */
#include "ifcengine/mesh/plane_clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mesh_fixtures.h"

namespace ifcengine {
namespace {

using testing::box;
using testing::tube;

// The unit normal n and the offset n·point describe the plane n·x = offset. The cases expect the
// part with n·x ≤ offset to remain. For example, normal +z through z = 0.5 keeps z 0..0.5 of the
// cube, and the same normal through z = 0 removes everything.
Plane planeThrough(Vec3 normal, Vec3 point) {
  const Vec3 n = normalized(normal);
  return {n, dot(n, point)};
}

// One colour per cube face, so the colour check can trace every output face back to an input face.
const std::vector<std::uint32_t> kSixColours = {1, 2, 3, 4, 5, 6};
// The ring between 16-gons of circumradius 1 and 0.5, times the tube height 2.
const double kTubeVolume = (testing::ngonArea(1.0, 16) - testing::ngonArea(0.5, 16)) * 2.0;

struct ClipCase {
  std::string name;  // what makes the case hard
  Mesh solid;
  Plane plane;
  PlaneClipOutcome outcome;
  double volume;
  Box3 box;   // expected; ignored when empty
  int faces;  // expected face count; -1: not checked
};

std::vector<ClipCase> clipCases() {
  const Mesh cube = box({0, 0, 0}, {1, 1, 1}, kSixColours);
  const Mesh pipe = tube(1.0, 0.5, 2.0, 16);
  Mesh open_box = cube;  // the +z face missing
  // Dropping the last two triangles and their face entries opens the +z side. That case's volume
  // is never checked, because its outcome is kOpenInput.
  open_box.indices.resize(open_box.indices.size() - 6);
  open_box.triangle_face.resize(open_box.triangle_face.size() - 2);
  // The cut x + z = 1 keeps a prism with 5 faces: bottom, x = 0, two triangular ends and the cap.
  // The cut x + y + z = 1 keeps a tetrahedron of volume 1/6 with 4 faces. The tube cut at z = 1
  // keeps 16 outer and 16 inner sides plus the bottom ring and the cap ring.
  return {
      {"half of a box", cube, planeThrough({0, 0, 1}, {0, 0, 0.5}), PlaneClipOutcome::kClipped, 0.5,
       {{0, 0, 0}, {1, 1, 0.5}, true}, 6},
      {"coplanar with the kept side's face", cube, planeThrough({0, 0, 1}, {0, 0, 1}),
       PlaneClipOutcome::kUnchanged, 1.0, {{0, 0, 0}, {1, 1, 1}, true}, 6},
      {"coplanar with a face, removing all", cube, planeThrough({0, 0, 1}, {0, 0, 0}),
       PlaneClipOutcome::kRemoved, 0.0, {}, 0},
      {"coplanar with a face, facing away", cube, planeThrough({0, 0, -1}, {0, 0, 0}),
       PlaneClipOutcome::kUnchanged, 1.0, {{0, 0, 0}, {1, 1, 1}, true}, 6},
      {"missing the solid", cube, planeThrough({0, 0, 1}, {0, 0, 2}), PlaneClipOutcome::kUnchanged, 1.0,
       {{0, 0, 0}, {1, 1, 1}, true}, 6},
      {"removing all of it", cube, planeThrough({0, 0, 1}, {0, 0, -1}), PlaneClipOutcome::kRemoved, 0.0, {}, 0},
      {"inclined through two edges", cube, planeThrough({1, 0, 1}, {1, 0, 0}), PlaneClipOutcome::kClipped, 0.5,
       {{0, 0, 0}, {1, 1, 1}, true}, 5},
      {"through three vertices, a corner kept", cube, planeThrough({1, 1, 1}, {1, 0, 0}),
       PlaneClipOutcome::kClipped, 1.0 / 6.0, {{0, 0, 0}, {1, 1, 1}, true}, 4},
      {"inclined through the centre", cube, planeThrough({0.3, 0.2, 1}, {0.5, 0.5, 0.5}),
       PlaneClipOutcome::kClipped, 0.5, {}, 6},
      {"tube across its hole, through vertices", pipe, planeThrough({1, 0, 0}, {0, 0, 0}),
       PlaneClipOutcome::kClipped, kTubeVolume / 2, {{-1, -1, 0}, {0, 1, 2}, true}, -1},
      {"tube cap with a hole", pipe, planeThrough({0, 0, 1}, {0, 0, 1}), PlaneClipOutcome::kClipped,
       kTubeVolume / 2, {}, 16 * 2 + 2},
      {"open input", open_box, planeThrough({0, 0, -1}, {0, 0, 0.5}), PlaneClipOutcome::kOpenInput, 1.0, {}, -1},
  };
}

void expectClip(const ClipCase& c, const Mesh& solid, const Plane& plane, bool rigid) {
  // The tolerance comes from the solid's own bounding box, so it grows with the large coordinates
  // of the placed run.
  const double eps = Tolerance::forBox(boundingBox(solid)).length;
  const PlaneClipResult r = clipByPlane(solid, plane, eps);
  ASSERT_EQ(r.outcome, c.outcome);
  // Nothing beyond the outcome is checked for open input.
  if (c.outcome == PlaneClipOutcome::kOpenInput) return;
  EXPECT_TRUE(testing::isClosed(r.mesh, eps));
  EXPECT_NEAR(testing::volumeOf(r.mesh), c.volume, 1e-9);
  EXPECT_EQ(testing::degenerateTriangles(r.mesh, eps), 0u);
  EXPECT_TRUE(testing::facesContiguousAndSeparate(r.mesh));
  if (c.faces >= 0) {
    EXPECT_EQ(r.mesh.faces.size(), static_cast<std::size_t>(c.faces));
  }
  if (!rigid && c.box.valid) {
    const Box3 b = boundingBox(r.mesh);
    EXPECT_NEAR(length(b.min - c.box.min), 0.0, 1e-9);
    EXPECT_NEAR(length(b.max - c.box.max), 0.0, 1e-9);
  }
  // A cut face keeps its colour; the cap takes the colour of a face it cuts.
  for (const MeshFace& f : r.mesh.faces) {
    bool known = false;
    // A face counts as known when some input face has the same color and the same has_color.
    for (const MeshFace& g : solid.faces) known = known || (g.color == f.color && g.has_color == f.has_color);
    EXPECT_TRUE(known);
  }
}

TEST(PlaneClip, CasesKeepInvariants) {
  for (const ClipCase& c : clipCases()) {
    SCOPED_TRACE(c.name);
    expectClip(c, c.solid, c.plane, false);
  }
}

TEST(PlaneClip, CasesUnderRigidPlacementFarFromOrigin) {
  const Vec3 ax = normalized({0.6, 0.8, 0}), ay = normalized({-0.8, 0.6, 0.0});
  const Vec3 origin{150000.0, -230000.0, 12.5};
  for (const ClipCase& c : clipCases()) {
    SCOPED_TRACE(c.name);
    const Mesh solid = testing::transformed(c.solid, ax, ay, origin);
    // (0.6, 0.8, 0) and (-0.8, 0.6, 0) are perpendicular unit vectors whose cross product is +z,
    // so ax, ay and az form a rotation.
    const Vec3 az = cross(ax, ay);
    const Vec3 n = ax * c.plane.normal.x + ay * c.plane.normal.y + az * c.plane.normal.z;
    // A point p maps to Rp + origin, and n'·(Rp + origin) = n·p + n'·origin. Adding n'·origin to
    // the offset therefore moves the plane together with the solid.
    const Plane plane{n, c.plane.offset + dot(n, origin)};
    expectClip(c, solid, plane, true);
  }
}

TEST(PlaneClip, NonFiniteCoordinatesAreOpenInput) {
  Mesh m = box({0, 0, 0}, {1, 1, 1});
  // A single NaN coordinate is enough to get kOpenInput.
  m.vertices[0].x = std::nan("");
  EXPECT_EQ(clipByPlane(m, {{0, 0, 1}, 0.5}, 1e-9).outcome, PlaneClipOutcome::kOpenInput);
}

}  // namespace
}  // namespace ifcengine
