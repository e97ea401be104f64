// Solids swept along a directrix with a turning cross-section (on a reference surface, against a
// fixed reference) and faces on bounded and offset surfaces: hand-made models checked by invariants
// (closed, volume against the exact value, box), bad input refused per item, and the corpus
// model whose surface-curve sweeps the peer draws.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "ifcengine/access/model.h"
#include "ifcengine/geometry/access_view.h"
#include "ifcengine/geometry/product_shape.h"
#include "ifcengine/mesh/mesh_ops.h"
#include "ifcengine/schema/schema.h"
#include "tests/geometry/fake_model.h"

namespace ifcengine::geometry {
namespace {

using namespace testing;
constexpr double kPi = std::numbers::pi;

// Builds a dx by dy rectangle profile placed at the profile origin, so it is centred there and
// every sweep below centres its section on the directrix.
InstanceRef rectangle(FakeModel& m, double dx, double dy) {
  const InstanceRef pos2 = m.add("IfcAxis2Placement2D", {{"Location", ref(m.point2(0, 0))}});
  return m.add("IfcRectangleProfileDef", {{"Position", ref(pos2)}, {"XDim", num(dx)}, {"YDim", num(dy)}});
}

InstanceRef polyline(FakeModel& m, std::initializer_list<Vec3> pts) {
  std::vector<Value> list;
  for (const Vec3& p : pts) list.push_back(ref(m.point(p.x, p.y, p.z)));
  // The local vector is named `list` and hides the helper of the same name, so the helper is
  // called by its full name.
  return m.add("IfcPolyline", {{"Points", ::ifcengine::geometry::testing::list(list)}});
}

InstanceRef plane(FakeModel& m) { return m.add("IfcPlane", {{"Position", ref(m.origin())}}); }

// Radius r about the axis of the origin placement; circle() below uses the same axis at height z,
// so a circle of equal radius lies on this surface.
InstanceRef cylinder(FakeModel& m, double r) {
  return m.add("IfcCylindricalSurface", {{"Position", ref(m.origin())}, {"Radius", num(r)}});
}

InstanceRef circle(FakeModel& m, double z, double r) {
  return m.add("IfcCircle", {{"Position", ref(m.placement(m.point(0, 0, z)))}, {"Radius", num(r)}});
}

// start and end default to an empty Value, which leaves StartParam and EndParam unset so the whole
// directrix is swept; cases that trim pass num() values.
InstanceRef surfaceSweep(FakeModel& m, InstanceRef profile, InstanceRef directrix, InstanceRef surface, Value start = {},
                         Value end = {}) {
  return m.add("IfcSurfaceCurveSweptAreaSolid", {{"SweptArea", ref(profile)}, {"Position", ref(m.origin())},
                                                 {"Directrix", ref(directrix)}, {"StartParam", start},
                                                 {"EndParam", end}, {"ReferenceSurface", ref(surface)}});
}

InstanceRef fixedSweep(FakeModel& m, InstanceRef profile, InstanceRef directrix, Vec3 fixed) {
  return m.add("IfcFixedReferenceSweptAreaSolid", {{"SweptArea", ref(profile)}, {"Position", ref(m.origin())},
                                                   {"Directrix", ref(directrix)},
                                                   {"FixedReference", ref(m.dir(fixed.x, fixed.y, fixed.z))}});
}

// volume_tolerance is relative: the tests multiply it by volume, so 1e-9 asks for an exact result
// and 5e-3 leaves room for the chords of a curved directrix.
struct SweepCase {
  const char* name;
  std::function<InstanceRef(FakeModel&)> make;
  double volume;  // exact
  double volume_tolerance;
  Vec3 box_min, box_max;
};

const std::vector<SweepCase>& sweepCases() {
  // Profiles are centred on the directrix, so a mitred joint adds what it takes and the volume is
  // the area times the directrix's length.
  static const std::vector<SweepCase> table{
      // On a plane the profile's x-axis is the plane's normal (z) and its y-axis the tangent x z,
      // to the right of the directrix: 0.2 high, 0.1 wide.
      {"plane: L-shaped polyline, mitred at its corner",
       [](FakeModel& m) { return surfaceSweep(m, rectangle(m, 0.2, 0.1), polyline(m, {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}}), plane(m)); },
       0.02 * 7, 1e-9, {0, -0.05, -0.1}, {4.05, 3, 0.1}},
      {"plane: closed polyline sweeps a ring without caps",
       [](FakeModel& m) {
         // The closed square is 16 long and its ends join, so the ring has no caps: 0.02 x 16 =
         // 0.32.
         return surfaceSweep(m, rectangle(m, 0.2, 0.1), polyline(m, {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}}), plane(m));
       },
       0.02 * 16, 1e-9, {-0.05, -0.05, -0.1}, {4.05, 4.05, 0.1}},
      {"plane: parameters 0 and 1 on a longer polyline mean the whole of it",
       [](FakeModel& m) {
         // The expected volume is that of the whole 7-long polyline, not of its first segment,
         // even though the next case reads parameters segment by segment.
         return surfaceSweep(m, rectangle(m, 0.2, 0.1), polyline(m, {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}}), plane(m), num(0), num(1));
       },
       0.02 * 7, 1e-9, {0, -0.05, -0.1}, {4.05, 3, 0.1}},
      {"plane: parameters trim a polyline",
       [](FakeModel& m) {
         // 0.5 is the middle of the first segment (x = 2) and 1.5 the middle of the second (y =
         // 1.5), so 2 + 1.5 = 3.5 of the polyline is swept: 0.02 x 3.5 = 0.07.
         return surfaceSweep(m, rectangle(m, 0.2, 0.1), polyline(m, {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}}), plane(m), num(0.5), num(1.5));
       },
       0.02 * 3.5, 1e-9, {2, -0.05, -0.1}, {4.05, 1.5, 0.1}},
      // On a cylinder of radius 2 the x-axis is radial: a quarter of a circle on it, trimmed by
      // angle, sweeps a quarter of a ring 0.2 thick (radially) and 0.4 high.
      {"cylinder: trimmed circle, the section turning with the surface normal",
       [](FakeModel& m) { return surfaceSweep(m, rectangle(m, 0.2, 0.4), circle(m, 1, 2), cylinder(m, 2), num(0), num(kPi / 2)); },
       kPi / 4 * (2.1 * 2.1 - 1.9 * 1.9) * 0.4, 5e-3, {0, 0, 0.8}, {2.1, 2.1, 1.2}},
      // A vertical wall surface (a line swept up z), its normal x x z = -y: the section's x-axis
      // is -y and, along x, its y-axis -z.
      {"surface of linear extrusion: bent directrix on a vertical surface",
       [](FakeModel& m) {
         // The swept line runs 10 along x and is raised 5 along z; the directrix goes 4 along x
         // and then 3 up, so it lies in that vertical surface and 0.02 x 7 = 0.14.
         const InstanceRef line = m.add("IfcPolyline", {{"Points", refs({m.point2(0, 0), m.point2(10, 0)})}});
         const InstanceRef open = m.add("IfcArbitraryOpenProfileDef", {{"Curve", ref(line)}});
         const InstanceRef wall = m.add("IfcSurfaceOfLinearExtrusion", {{"SweptCurve", ref(open)}, {"Position", ref(m.origin())},
                                                                        {"ExtrudedDirection", ref(m.dir(0, 0, 1))}, {"Depth", num(5)}});
         return surfaceSweep(m, rectangle(m, 0.2, 0.1), polyline(m, {{0, 0, 0}, {4, 0, 0}, {4, 0, 3}}), wall);
       },
       0.02 * 7, 1e-9, {0, -0.1, -0.05}, {4.05, 0.1, 3}},
      {"cylinder: 0 and 1 on a circle are angles, not the whole circle",
       [](FakeModel& m) { return surfaceSweep(m, rectangle(m, 0.2, 0.4), circle(m, 1, 2), cylinder(m, 2), num(0), num(1)); },
       1.0 / 2 * (2.1 * 2.1 - 1.9 * 1.9) * 0.4, 5e-3, {1.9 * std::cos(1.0), 0, 0.8}, {2.1, 2.1 * std::sin(1.0), 1.2}},
      {"cylinder: trims beyond a full turn stand for the angle within it",
       [](FakeModel& m) {
         // 4π..4.5π lies two full turns on, so it is expected to give the same quarter ring as
         // 0..π/2.
         return surfaceSweep(m, rectangle(m, 0.2, 0.4), circle(m, 1, 2), cylinder(m, 2), num(4 * kPi), num(4.5 * kPi));
       },
       kPi / 4 * (2.1 * 2.1 - 1.9 * 1.9) * 0.4, 5e-3, {0, 0, 0.8}, {2.1, 2.1, 1.2}},
      // Fixed reference x along a vertical directrix: x-axis x, y-axis z x x = y.
      {"fixed reference: straight vertical directrix",
       [](FakeModel& m) { return fixedSweep(m, rectangle(m, 1, 2), polyline(m, {{0, 0, 0}, {0, 0, 3}}), {1, 0, 0}); },
       6, 1e-9, {-0.5, -1, 0}, {0.5, 1, 3}},
      {"fixed reference: bent directrix, the reference normal to both segments",
       [](FakeModel& m) {
         // Segments of 2 and 2 with a 0.2 x 0.2 section: 0.04 x 4 = 0.16; the reference y is
         // normal to both the x and z segments, so the section need not turn at the bend.
         return fixedSweep(m, rectangle(m, 0.2, 0.2), polyline(m, {{0, 0, 0}, {2, 0, 0}, {2, 0, 2}}), {0, 1, 0});
       },
       0.04 * 4, 1e-9, {0, -0.1, -0.1}, {2.1, 0.1, 2}},
      {"fixed reference along the directrix: another normal frames the section",
       [](FakeModel& m) { return fixedSweep(m, rectangle(m, 1, 1), polyline(m, {{0, 0, 0}, {1, 0, 0}}), {1, 0, 0}); },
       1, 1e-9, {0, -0.5, -0.5}, {1, 0.5, 0.5}},
  };
  return table;
}

// Compares min and max coordinate by coordinate against an absolute tolerance.
void checkBox(const Mesh& mesh, const Vec3& lo, const Vec3& hi, double tol) {
  const Box3 got = boundingBox(mesh);
  for (auto [g, w] : {std::pair{got.min, lo}, std::pair{got.max, hi}}) {
    EXPECT_NEAR(g.x, w.x, tol);
    EXPECT_NEAR(g.y, w.y, tol);
    EXPECT_NEAR(g.z, w.z, tol);
  }
}

class DirectrixSweep : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DirectrixSweep, InvariantsHold) {
  const SweepCase& k = sweepCases()[GetParam()];
  SCOPED_TRACE(k.name);
  Fixture f;
  const InstanceRef item = k.make(f.model);
  BuildContext ctx = f.context();
  const Mesh mesh = ctx.buildItem(item);
  ASSERT_FALSE(mesh.empty());
  EXPECT_TRUE(isClosed(mesh));
  EXPECT_NEAR(signedVolume(mesh), k.volume, k.volume_tolerance * k.volume);
  // The absolute 2e-3 on the box lets corners of a curved sweep fall a little off the exact ring.
  checkBox(mesh, k.box_min, k.box_max, 2e-3);
  EXPECT_TRUE(f.diagnostics.failed().empty());
  EXPECT_TRUE(f.diagnostics.unsupported().empty());
}

TEST_P(DirectrixSweep, InvariantsHoldUnderRigidMappedPlacement) {
  const SweepCase& k = sweepCases()[GetParam()];
  SCOPED_TRACE(k.name);
  Fixture f;
  FakeModel& m = f.model;
  const InstanceRef rep = m.add("IfcShapeRepresentation", {{"Items", refs({k.make(m)})}});
  const InstanceRef map = m.add("IfcRepresentationMap", {{"MappingOrigin", ref(m.origin())}, {"MappedRepresentation", ref(rep)}});
  // Only Axis1 is given, as world y, and Scale is 1; the transform is rigid, so the volume must
  // match the unmapped case exactly within its tolerance.
  const InstanceRef op = m.add("IfcCartesianTransformationOperator3D",
                               {{"Axis1", ref(m.dir(0, 1, 0))}, {"LocalOrigin", ref(m.point(10, 20, 30))}, {"Scale", num(1)}});
  const InstanceRef mapped = m.add("IfcMappedItem", {{"MappingSource", ref(map)}, {"MappingTarget", ref(op)}});
  BuildContext ctx = f.context();
  const Mesh mesh = ctx.buildItem(mapped);
  ASSERT_FALSE(mesh.empty());
  EXPECT_TRUE(isClosed(mesh));
  EXPECT_NEAR(signedVolume(mesh), k.volume, k.volume_tolerance * k.volume);
  // x -> y, y -> -x, then moved by (10, 20, 30).
  checkBox(mesh, {10 - k.box_max.y, 20 + k.box_min.x, 30 + k.box_min.z}, {10 - k.box_min.y, 20 + k.box_max.x, 30 + k.box_max.z},
           2e-3);
}

INSTANTIATE_TEST_SUITE_P(Table, DirectrixSweep, ::testing::Range<std::size_t>(0, sweepCases().size()));

TEST(DirectrixSweep, ChordRuleHoldsAlongACurvedDirectrix) {
  // A full circle of radius 10 on its cylinder: every section's corner lies on the ring's
  // cylinders and the centre line's chords stay within the chord tolerance.
  Fixture f;
  FakeModel& m = f.model;
  const InstanceRef item = surfaceSweep(m, rectangle(m, 0.2, 0.2), circle(m, 0, 10), cylinder(m, 10), num(0), num(2 * kPi));
  BuildContext ctx = f.context();
  const Mesh mesh = ctx.buildItem(item);
  ASSERT_FALSE(mesh.empty());
  EXPECT_TRUE(isClosed(mesh));
  const double exact = 2 * kPi * 10 * 0.04;
  EXPECT_NEAR(signedVolume(mesh), exact, 2e-3 * exact);
  for (const Vec3& p : mesh.vertices) {
    const double r = std::hypot(p.x, p.y);
    EXPECT_TRUE(std::abs(r - 9.9) < 2e-3 || std::abs(r - 10.1) < 2e-3) << r;
  }
}

TEST(DirectrixSweep, TrimAtAHugeParameterStaysWithinOneTurn) {
  Fixture f;
  FakeModel& m = f.model;
  // EndParam 1e23 radians must be reduced to within one turn instead of producing a huge number of
  // sections.
  const InstanceRef item = surfaceSweep(m, rectangle(m, 0.2, 0.2), circle(m, 0, 10), cylinder(m, 10), num(0), num(1e23));
  BuildContext ctx = f.context();
  const Mesh mesh = ctx.buildItem(item);
  ASSERT_FALSE(mesh.empty());
  EXPECT_TRUE(isClosed(mesh));
  // The volume is at most one full ring, 2π x 10 x 0.04, plus 0.1%; the vertex count is at most
  // 257 sections of four corners.
  EXPECT_LE(signedVolume(mesh), 2 * kPi * 10 * 0.04 * 1.001);
  EXPECT_LE(mesh.vertices.size(), 4u * 257u);
}

TEST(DirectrixSweep, FixedReferenceSweepInABooleanIsCut) {
  // A 1 x 1 x 4 bar along x minus a cube of 1 around its middle: a quarter of it stays.
  Fixture f;
  FakeModel& m = f.model;
  // The bar runs x 0..4 with a 1 x 1 section; the cutter is 2 x 2 x 2 about (2, 0, 0), so it spans
  // x 1..3 across the whole section and leaves x 0..1 and 3..4: volume 2. The box keeps both ends.
  const InstanceRef bar = fixedSweep(m, rectangle(m, 1, 1), polyline(m, {{0, 0, 0}, {4, 0, 0}}), {0, 0, 1});
  const InstanceRef pos2 = m.add("IfcAxis2Placement2D", {{"Location", ref(m.point2(0, 0))}});
  const InstanceRef square = m.add("IfcRectangleProfileDef", {{"Position", ref(pos2)}, {"XDim", num(2)}, {"YDim", num(2)}});
  const InstanceRef cutter = m.add("IfcExtrudedAreaSolid", {{"SweptArea", ref(square)},
                                                            {"Position", ref(m.placement(m.point(2, 0, -1)))},
                                                            {"ExtrudedDirection", ref(m.dir(0, 0, 1))},
                                                            {"Depth", num(2)}});
  const InstanceRef cut = m.add("IfcBooleanResult", {{"Operator", enm("DIFFERENCE")}, {"FirstOperand", ref(bar)},
                                                     {"SecondOperand", ref(cutter)}});
  BuildContext ctx = f.context();
  const Mesh mesh = ctx.buildItem(cut);
  ASSERT_FALSE(mesh.empty());
  EXPECT_TRUE(isClosed(mesh));
  EXPECT_NEAR(signedVolume(mesh), 2.0, 1e-6);
  checkBox(mesh, {0, -0.5, -0.5}, {4, 0.5, 0.5}, 1e-6);
}

TEST(DirectrixSweep, BadInputRefusesTheItemAndTheRunGoesOn) {
  struct Bad {
    const char* name;
    std::function<InstanceRef(FakeModel&)> make;
    // true when the item is expected to add exactly one entry to failed(); false when the item
    // simply yields an empty mesh with nothing recorded.
    bool counted_failed;  // a BuildError; otherwise an empty shape (missing parts are not errors)
  };
  const Bad table[] = {
      {"no directrix", [](FakeModel& m) { return surfaceSweep(m, rectangle(m, 1, 1), InstanceRef{}, plane(m)); }, false},
      {"no reference surface",
       [](FakeModel& m) { return surfaceSweep(m, rectangle(m, 1, 1), polyline(m, {{0, 0, 0}, {1, 0, 0}}), InstanceRef{}); }, false},
      {"polyline of one point", [](FakeModel& m) { return surfaceSweep(m, rectangle(m, 1, 1), polyline(m, {{0, 0, 0}}), plane(m)); },
       true},
      {"unbounded line without trims",
       [](FakeModel& m) {
         const InstanceRef vec = m.add("IfcVector", {{"Orientation", ref(m.dir(1, 0, 0))}, {"Magnitude", num(1)}});
         const InstanceRef line = m.add("IfcLine", {{"Pnt", ref(m.point(0, 0, 0))}, {"Dir", ref(vec)}});
         return surfaceSweep(m, rectangle(m, 1, 1), line, plane(m));
       },
       true},
      {"circle trimmed to nothing",
       [](FakeModel& m) { return surfaceSweep(m, rectangle(m, 0.1, 0.1), circle(m, 0, 1), cylinder(m, 1), num(1), num(1)); }, true},
      {"fixed reference missing",
       [](FakeModel& m) {
         return m.add("IfcFixedReferenceSweptAreaSolid", {{"SweptArea", ref(rectangle(m, 1, 1))},
                                                          {"Directrix", ref(polyline(m, {{0, 0, 0}, {1, 0, 0}}))}});
       },
       true},
      {"huge numbers",
       [](FakeModel& m) {
         return surfaceSweep(m, rectangle(m, 1, 1), polyline(m, {{0, 0, 0}, {1e300, 0, 0}}), plane(m));
       },
       true},
  };
  for (const Bad& k : table) {
    SCOPED_TRACE(k.name);
    Fixture f;
    const InstanceRef bad = k.make(f.model);
    // Added to the same model and built through the same context after the bad item, so a refused
    // item must leave the context able to build the next one: 1 x 2 x 3 = 6.
    const InstanceRef good = fixedSweep(f.model, rectangle(f.model, 1, 2), polyline(f.model, {{0, 0, 0}, {0, 0, 3}}), {1, 0, 0});
    BuildContext ctx = f.context();
    EXPECT_TRUE(ctx.buildItem(bad).empty());
    EXPECT_EQ(f.diagnostics.failed().size(), k.counted_failed ? 1u : 0u);
    EXPECT_NEAR(signedVolume(ctx.buildItem(good)), 6.0, 1e-9);
  }
}

// --- Faces on bounded and offset surfaces ---

// A unit cube of IfcFaceSurface faces on planes, each plane wrapped by `wrap` (in turn per face).
InstanceRef wrappedCube(FakeModel& m, const std::vector<std::function<InstanceRef(FakeModel&, InstanceRef, const Vec3&)>>& wrap) {
  const Vec3 c[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  // Each quad is listed counter-clockwise seen from outside, so the cross product at 820 points
  // outward, e.g. the bottom {0, 3, 2, 1} gives (0, 0, -1).
  const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  std::vector<Value> faces;
  for (int q = 0; q < 6; ++q) {
    std::vector<Value> pts;
    for (int k = 0; k < 4; ++k) pts.push_back(ref(m.point(c[quads[q][k]].x, c[quads[q][k]].y, c[quads[q][k]].z)));
    const InstanceRef loop = m.add("IfcPolyLoop", {{"Polygon", list(pts)}});
    const InstanceRef bound = m.add("IfcFaceOuterBound", {{"Bound", ref(loop)}, {"Orientation", logical(true)}});
    const Vec3 a = c[quads[q][0]];
    const Vec3 n = normalized(cross(c[quads[q][1]] - a, c[quads[q][2]] - a));
    const Vec3 x = normalized(c[quads[q][1]] - a);
    // The plane sits at the quad's first corner with z along the outward normal and x along the
    // first edge, so the unit face spans 0..1 in both plane axes.
    const InstanceRef basis = m.add("IfcPlane", {{"Position", ref(m.placement(m.point(a.x, a.y, a.z), m.dir(n.x, n.y, n.z),
                                                                              m.dir(x.x, x.y, x.z)))}});
    // Wrappers are used in turn: with three, each wraps two faces; with one, it wraps all six.
    const InstanceRef surface = wrap[static_cast<std::size_t>(q) % wrap.size()](m, basis, n);
    // The polygon loop carries the face's corners; the wrapped surface only has to agree with it,
    // with SameSense true.
    faces.push_back(ref(m.add("IfcFaceSurface", {{"Bounds", refs({bound})}, {"FaceSurface", ref(surface)}, {"SameSense", logical(true)}})));
  }
  const InstanceRef shell = m.add("IfcClosedShell", {{"CfsFaces", list(faces)}});
  return m.add("IfcShellBasedSurfaceModel", {{"SbsmBoundary", refs({shell})}});
}

TEST(FaceOnBoundedSurface, CubeFacesOnWrappedPlanesCloseTheCube) {
  Fixture f;
  FakeModel& m = f.model;
  const InstanceRef item = wrappedCube(
      m, {[](FakeModel& mm, InstanceRef basis, const Vec3&) {
            // The 0..1 trims in u and v match the unit face in the plane frame built at 822.
            return mm.add("IfcRectangularTrimmedSurface", {{"BasisSurface", ref(basis)}, {"U1", num(0)}, {"V1", num(0)}, {"U2", num(1)},
                                                            {"V2", num(1)}, {"Usense", logical(true)}, {"Vsense", logical(true)}});
          },
          [](FakeModel& mm, InstanceRef basis, const Vec3&) {
            // No outer boundary is given, so the face's own loop is the only bound.
            return mm.add("IfcCurveBoundedPlane", {{"BasisSurface", ref(basis)}, {"InnerBoundaries", list({})}});
          },
          [](FakeModel& mm, InstanceRef basis, const Vec3&) {
            return mm.add("IfcCurveBoundedSurface", {{"BasisSurface", ref(basis)}, {"ImplicitOuter", logical(false)}});
          }});
  BuildContext ctx = f.context();
  const Mesh mesh = ctx.buildItem(item);
  ASSERT_FALSE(mesh.empty());
  EXPECT_TRUE(isClosed(mesh));
  // abs because only the enclosed amount is checked, not which way the shell is oriented; six
  // faces must come out, one per IfcFaceSurface.
  EXPECT_NEAR(std::abs(signedVolume(mesh)), 1.0, 1e-9);
  EXPECT_EQ(mesh.faces.size(), 6u);
  EXPECT_TRUE(f.diagnostics.unsupported().empty());
  EXPECT_TRUE(f.diagnostics.failed().empty());
}

TEST(FaceOnBoundedSurface, OffsetSurfaceMovesItsBasisAlongTheNormal) {
  // Each plane is written half a unit behind the face and offset forward by half a unit.
  Fixture f;
  FakeModel& m = f.model;
  const InstanceRef item = wrappedCube(m, {[](FakeModel& mm, InstanceRef basis, const Vec3& n) {
    const InstanceRef frame = mm.attribute(basis, "Position").ref;
    const Vec3 o = [&] {
      // Reads the plane's location coordinates and steps 0.5 against the outward normal, behind
      // the face.
      const Value c = mm.attribute(mm.attribute(frame, "Location").ref, "Coordinates");
      return Vec3{c.list[0].real, c.list[1].real, c.list[2].real} - n * 0.5;
    }();
    // Keeps the original Axis and RefDirection, so only the origin moves and the offset acts along
    // the same normal.
    const InstanceRef behind = mm.add("IfcPlane", {{"Position", ref(mm.placement(mm.point(o.x, o.y, o.z), mm.attribute(frame, "Axis").ref,
                                                                                  mm.attribute(frame, "RefDirection").ref))}});
    // Offsetting by +0.5 along that normal brings the surface back onto the face plane, so the
    // cube must stay exactly the unit box.
    return mm.add("IfcOffsetSurface", {{"BasisSurface", ref(behind)}, {"Distance", num(0.5)}, {"SelfIntersect", logical(false)}});
  }});
  BuildContext ctx = f.context();
  const Mesh mesh = ctx.buildItem(item);
  ASSERT_FALSE(mesh.empty());
  EXPECT_TRUE(isClosed(mesh));
  EXPECT_NEAR(std::abs(signedVolume(mesh)), 1.0, 1e-9);
  checkBox(mesh, {0, 0, 0}, {1, 1, 1}, 1e-9);
}

// --- Corpus ---

TEST(DirectrixSweepCorpus, SurfaceCurveSweepsAgreeWithThePeersVolumes) {
  // The roof's eaves, the parapet and the footing are surface-curve sweeps on a plane along
  // polylines (one closed); volumes in m3 from the peer toolkit, which agrees with ours on them.
  auto s = schema::loadSchema(IFC2VEXL_BIN_DIR "/ifcengine/schemas/IFC4.exp");
  ASSERT_TRUE(s);
  auto model = access::Model::open(IFC2VEXL_SHARED_DIR "/ifc/wifc_BlenderBIM_SurfaceCurveSweptAreaSolid_IFC4.ifc", s);
  ASSERT_TRUE(model);
  AccessModelView view(*model);
  Diagnostics diagnostics;
  MappedShapeCache mapped;
  BuildContext ctx(view, GeometrySettings{}, diagnostics, mapped);
  // Each product is found by entity and GlobalId, and its volume is compared within 2% because the
  // reference values come from a different tessellation.
  const struct {
    const char* entity;
    const char* global_id;
    double volume;
  } table[] = {
      {"IfcRoof", "3n26VCs3H8hAHIvm5PsFao", 1.144325},
      {"IfcWall", "34NVzrh5jAM8RBktlh_PA$", 2.638954},
      {"IfcFooting", "26f8v5vgb1VvgIgpPi7S8f", 2.077742},
  };
  for (const auto& k : table) {
    SCOPED_TRACE(k.global_id);
    InstanceRef product{};
    for (InstanceRef p : view.instancesOf(k.entity))
      if (view.attribute(p, "GlobalId").text == k.global_id) product = p;
    ASSERT_TRUE(product);
    const Mesh mesh = productShape(ctx, product);
    ASSERT_FALSE(mesh.empty());
    EXPECT_NEAR(std::abs(signedVolume(mesh)), k.volume, 0.02 * k.volume);
  }
  // No surface-curve sweep in the file may be reported as unsupported, and no item may fail.
  EXPECT_EQ(diagnostics.unsupported().count("IfcSurfaceCurveSweptAreaSolid"), 0u);
  EXPECT_TRUE(diagnostics.failed().empty());
}

}  // namespace
}  // namespace ifcengine::geometry
