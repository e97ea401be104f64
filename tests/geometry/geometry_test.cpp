// Shape builders checked by invariants over a table of small fixtures: closed where the solid is
// closed, volume and bounding box against the exact value, outward orientation, no degenerate
// triangles, conceptual face counts; every case again under a rigid mapped-item placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include "ifcengine/access/model.h"
#include "ifcengine/geometry/access_view.h"
#include "ifcengine/geometry/curves.h"
#include "ifcengine/geometry/placement.h"
#include "ifcengine/geometry/product_shape.h"
#include "ifcengine/geometry/shape_cache.h"
#include "ifcengine/geometry/profiles.h"
#include "ifcengine/mesh/mesh_ops.h"
#include "ifcengine/mesh/render_buffers.h"
#include "tests/geometry/fake_model.h"

namespace ifcengine::geometry {
namespace {

using namespace testing;
constexpr double kPi = std::numbers::pi;

// Builds an IfcAxis2Placement2D that has only a Location, with no RefDirection. The expected boxes
// in the table depend on this placing profiles with unrotated axes.
InstanceRef placement2d(FakeModel& m, double x, double y) {
  return m.add("IfcAxis2Placement2D", {{"Location", ref(m.point2(x, y))}});
}
// The expected boxes show the rectangle is centred on its placement. For example, rectangle(m, 2,
// 3) spans x from -1 to 1 and y from -1.5 to 1.5.
InstanceRef rectangle(FakeModel& m, double x, double y) {
  return m.add("IfcRectangleProfileDef", {{"Position", ref(placement2d(m, 0, 0))}, {"XDim", num(x)}, {"YDim", num(y)}});
}
// A default InstanceRef tests false, so omitting direction gives a straight extrusion along +z.
// The solid's Position is always m.origin().
InstanceRef extrusion(FakeModel& m, InstanceRef profile, double depth, InstanceRef direction = {}) {
  return m.add("IfcExtrudedAreaSolid", {{"SweptArea", ref(profile)},
                                        {"Position", ref(m.origin())},
                                        {"ExtrudedDirection", ref(direction ? direction : m.dir(0, 0, 1))},
                                        {"Depth", num(depth)}});
}
// Each coordinate pair becomes its own IfcCartesianPoint instance. Callers that need a closed loop
// repeat the first point at the end.
InstanceRef polyline2(FakeModel& m, std::vector<std::pair<double, double>> pts) {
  std::vector<Value> refs_;
  for (auto [x, y] : pts) refs_.push_back(ref(m.point2(x, y)));
  return m.add("IfcPolyline", {{"Points", list(refs_)}});
}
// This is the 3D counterpart of polyline2, used as the directrix of the swept disk.
InstanceRef polyline3(FakeModel& m, std::vector<Vec3> pts) {
  std::vector<Value> refs_;
  for (Vec3 p : pts) refs_.push_back(ref(m.point(p.x, p.y, p.z)));
  return m.add("IfcPolyline", {{"Points", list(refs_)}});
}
// Unlike the profile polylines, the loop is not closed by repeating its first point. cubeBrep
// passes exactly four corners.
InstanceRef polyLoop(FakeModel& m, std::vector<Vec3> pts) {
  std::vector<Value> refs_;
  for (Vec3 p : pts) refs_.push_back(ref(m.point(p.x, p.y, p.z)));
  return m.add("IfcPolyLoop", {{"Polygon", list(refs_)}});
}
// Corners 0 to 3 form the bottom square and 4 to 7 the top. Each quad is wound counter-clockwise
// as seen from outside, so the normals point out. Bottom {0,3,2,1} gives the edges (0,s,0) and
// (s,s,0), whose cross product is (0,0,-s²), pointing down.
InstanceRef cubeBrep(FakeModel& m, double s) {
  const Vec3 c[8] = {{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0}, {0, 0, s}, {s, 0, s}, {s, s, s}, {0, s, s}};
  const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  std::vector<Value> faces;
  for (auto& q : quads) {
    const InstanceRef bound = m.add("IfcFaceOuterBound", {{"Bound", ref(polyLoop(m, {c[q[0]], c[q[1]], c[q[2]], c[q[3]]}))},
                                                          {"Orientation", logical(true)}});
    faces.push_back(ref(m.add("IfcFace", {{"Bounds", refs({bound})}})));
  }
  const InstanceRef shell = m.add("IfcClosedShell", {{"CfsFaces", list(faces)}});
  return m.add("IfcFacetedBrep", {{"Outer", ref(shell)}});
}
// Each point becomes a list of three numbers, the form CoordList takes in point lists. No
// IfcCartesianPoint instances are created.
Value coordList(std::vector<Vec3> pts) {
  std::vector<Value> out;
  for (Vec3 p : pts) out.push_back(nums({p.x, p.y, p.z}));
  return list(out);
}
// The corners are in the same order as in cubeBrep. Index lists that use them, such as the
// triangulated cube, count from 1.
const std::vector<Vec3> kUnitCube = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// Area of a regular n-gon inscribed in a circle of radius r: the exact value for our discretisation.
double ngonArea(double r, int n) { return 0.5 * n * r * r * std::sin(2 * kPi / n); }

// One row of the builder table. volume takes the BuildContext because curved cases are exact only
// for the segment count that context's arcSegments gives.
struct Case {
  const char* name;  // what makes the case hard
  std::function<InstanceRef(FakeModel&)> make;
  std::function<double(BuildContext&)> volume;  // exact for the discretisation; NaN: open surface
  // Corners of the expected box in the item's own coordinates. checkInvariants maps them through
  // the placement under test.
  Vec3 box_min, box_max;
  // Compared with the number of faces in the render buffers, not with the triangle count.
  int faces;  // conceptual faces; -1: not checked
};

// The table is a function-local static, built on the first call. INSTANTIATE_TEST_SUITE_P also
// calls it for its size. The lambdas run only when a test calls them, each time on a fresh
// FakeModel.
const std::vector<Case>& cases() {
  static const std::vector<Case> table{
      {"extruded rectangle: six planar faces", [](FakeModel& m) { return extrusion(m, rectangle(m, 2, 3), 4); },
       [](BuildContext&) { return 24.0; }, {-1, -1.5, 0}, {1, 1.5, 4}, 6},
      {"oblique extrusion: sides are parallelograms",
       [](FakeModel& m) { return extrusion(m, rectangle(m, 1, 1), std::sqrt(2.0), m.dir(1, 0, 1)); },
       [](BuildContext&) { return 1.0; }, {-0.5, -0.5, 0}, {1.5, 0.5, 1}, 6},
      {"extrusion downwards: caps swap, still outward",
       [](FakeModel& m) { return extrusion(m, rectangle(m, 1, 1), 2, m.dir(0, 0, -1)); },
       [](BuildContext&) { return 2.0; }, {-0.5, -0.5, -2}, {0.5, 0.5, 0}, 6},
      {"circle profile: one smooth side face",
       [](FakeModel& m) {
         // The expected volume is 2 × ngonArea(1, n) with n = arcSegments(1, 2π). Three faces
         // means two caps and one side face, not one face per segment.
         return extrusion(m, m.add("IfcCircleProfileDef", {{"Position", ref(placement2d(m, 0, 0))}, {"Radius", num(1)}}), 2);
       },
       [](BuildContext& c) { return 2 * ngonArea(1, c.arcSegments(1, 2 * kPi)); }, {-1, -1, 0}, {1, 1, 2}, 3},
      {"hollow rectangle: hole in both caps",
       [](FakeModel& m) {
         // Area is 2×2 less the 1×1 hole that a 0.5 wall leaves, so 3, times depth 1. There are
         // four outer and four inner side faces plus two caps, giving 10.
         return extrusion(m, m.add("IfcRectangleHollowProfileDef", {{"Position", ref(placement2d(m, 0, 0))}, {"XDim", num(2)},
                                                                     {"YDim", num(2)}, {"WallThickness", num(0.5)}}), 1);
       },
       [](BuildContext&) { return 3.0; }, {-1, -1, 0}, {1, 1, 1}, 10},
      {"I section: twelve corners, non-convex caps",
       [](FakeModel& m) {
         // Two flanges of 2×0.5 plus a web of 0.5 by 3 − 2×0.5 = 2 give area 3. Twelve side faces
         // plus two caps give 14.
         return extrusion(m, m.add("IfcIShapeProfileDef", {{"Position", ref(placement2d(m, 0, 0))}, {"OverallWidth", num(2)},
                                                            {"OverallDepth", num(3)}, {"WebThickness", num(0.5)},
                                                            {"FlangeThickness", num(0.5)}}), 1);
       },
       [](BuildContext&) { return 2 * 2 * 0.5 + 0.5 * 2; }, {-1, -1.5, 0}, {1, 1.5, 1}, 14},
      {"I section with web fillets: each arc one smooth side face",
       [](FakeModel& m) {
         // The four fillets sit where web meets flange. Each adds one curved side face, so 12 + 4
         // + 2 = 18.
         return extrusion(m, m.add("IfcIShapeProfileDef", {{"Position", ref(placement2d(m, 0, 0))}, {"OverallWidth", num(2)},
                                                            {"OverallDepth", num(3)}, {"WebThickness", num(0.5)},
                                                            {"FlangeThickness", num(0.5)}, {"FilletRadius", num(0.25)}}), 1);
       },
       [](BuildContext& c) {
         // Each fillet adds the square of its radius less the quarter n-gon of its chords.
         const int n = c.arcSegments(0.25, kPi / 2);
         // A quarter of an n-gon with 4n sides is exactly the fan of one fillet's n chords. For r
         // = 0.25 each fillet adds 0.0625 less that fan.
         return 3.0 + 4 * (0.25 * 0.25 - ngonArea(0.25, 4 * n) / 4);
       },
       {-1, -1.5, 0}, {1, 1.5, 1}, 18},
      {"mirrored L profile: operator reverses the loop",
       [](FakeModel& m) {
         // Area is one leg of 2×0.5 plus the other leg's remaining 1.5×0.5, giving 1.75. The box
         // from -1 to 1 shows the profile is centred on its 2×2 bounds.
         const InstanceRef l = m.add("IfcLShapeProfileDef", {{"Position", ref(placement2d(m, 0, 0))}, {"Depth", num(2)},
                                                              {"Width", num(2)}, {"Thickness", num(0.5)}});
         // Mirroring flips the winding of the profile. The positive 1.75 expected from
         // signedVolume holds only if the builder reverses the loop again. Six sides plus two caps
         // give 8 faces.
         return extrusion(m, m.add("IfcMirroredProfileDef", {{"ParentProfile", ref(l)}}), 1);
       },
       [](BuildContext&) { return 2 * 0.5 + 1.5 * 0.5; }, {-1, -1, 0}, {1, 1, 1}, 8},
      {"arbitrary profile with void from polylines",
       [](FakeModel& m) {
         // Counter-clockwise 4×4 square, closed by repeating (0,0).
         const InstanceRef outer = polyline2(m, {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}});
         // The 1×1 void runs clockwise, against the outer curve. Area 16 − 1 = 15; four outer and
         // four inner sides plus two caps give 10 faces.
         const InstanceRef inner = polyline2(m, {{1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}});
         return extrusion(m, m.add("IfcArbitraryProfileDefWithVoids", {{"OuterCurve", ref(outer)}, {"InnerCurves", refs({inner})}}), 1);
       },
       [](BuildContext&) { return 15.0; }, {0, 0, 0}, {4, 4, 1}, 10},
      {"composite curve: segment with reversed sense, trimmed semicircle",
       [](FakeModel& m) {
         // Line from (1,0) to (-1,0) given backwards, then the upper semicircle from pi back to 0
         // given with sense .F. -- the loop is a half disk.
         const InstanceRef line = polyline2(m, {{1, 0}, {-1, 0}});
         // Unit circle at the origin. It is the basis of the trimmed arc.
         const InstanceRef circle = m.add("IfcCircle", {{"Position", ref(placement2d(m, 0, 0))}, {"Radius", num(1)}});
         // Parameters 0 to π with SenseAgreement true run the upper half from (1,0) to (-1,0).
         const InstanceRef arc = m.add("IfcTrimmedCurve", {{"BasisCurve", ref(circle)},
                                                           {"Trim1", list({typed("IFCPARAMETERVALUE", num(0))})},
                                                           {"Trim2", list({typed("IFCPARAMETERVALUE", num(kPi))})},
                                                           {"SenseAgreement", logical(true)},
                                                           {"MasterRepresentation", enm("PARAMETER")}});
         // The arc is taken as trimmed.
         const InstanceRef s1 = m.add("IfcCompositeCurveSegment", {{"SameSense", logical(true)}, {"ParentCurve", ref(arc)}});
         // SameSense false runs the line from (-1,0) back to (1,0), which closes the loop where
         // the arc began.
         const InstanceRef s2 = m.add("IfcCompositeCurveSegment", {{"SameSense", logical(false)}, {"ParentCurve", ref(line)}});
         // Arc first, then line. The four expected faces are the arc's smooth face, the flat face
         // under it, and the two caps.
         const InstanceRef cc = m.add("IfcCompositeCurve", {{"Segments", refs({s1, s2})}});
         // The expected volume is half of a 2n-gon with n = arcSegments(1, π). The box starts at y
         // = 0 because only the upper half exists.
         return extrusion(m, m.add("IfcArbitraryClosedProfileDef", {{"OuterCurve", ref(cc)}}), 1);
       },
       [](BuildContext& c) { return ngonArea(1, 2 * c.arcSegments(1, kPi)) / 2; }, {-1, 0, 0}, {1, 1, 1}, 4},
      {"indexed poly curve with an arc through three points",
       [](FakeModel& m) {
         // Three points that the segments below address from 1.
         const InstanceRef pts = m.add("IfcCartesianPointList2D", {{"CoordList", list({nums({1, 0}), nums({0, 1}), nums({-1, 0})})}});
         const InstanceRef curve = m.add("IfcIndexedPolyCurve", {{"Points", ref(pts)},
                                                                 {"Segments", list({typed("IFCARCINDEX", ints({1, 2, 3})),
                                                                                    typed("IFCLINEINDEX", ints({3, 1}))})}});
         // The curve is used directly as the profile's outer curve, with no composite wrapper.
         return extrusion(m, m.add("IfcArbitraryClosedProfileDef", {{"OuterCurve", ref(curve)}}), 1);
       },
       [](BuildContext& c) { return ngonArea(1, 2 * c.arcSegments(1, kPi)) / 2; }, {-1, 0, 0}, {1, 1, 1}, 4},
      {"tapered extrusion: frustum of a square",
       [](FakeModel& m) {
         // Frustum volume is h/3·(A1 + A2 + √(A1·A2)) = 3/3·(4 + 1 + 2) = 7. The box keeps the 2×2
         // base, since the 1×1 top lies inside it.
         return m.add("IfcExtrudedAreaSolidTapered", {{"SweptArea", ref(rectangle(m, 2, 2))}, {"Position", ref(m.origin())},
                                                      {"ExtrudedDirection", ref(m.dir(0, 0, 1))}, {"Depth", num(3)},
                                                      {"EndSweptArea", ref(rectangle(m, 1, 1))}});
       },
       [](BuildContext&) { return 3.0 / 3.0 * (4 + 1 + 2); }, {-1, -1, 0}, {1, 1, 3}, 6},
      {"revolved rectangle, quarter turn: caps at both ends",
       [](FakeModel& m) {
         // Placing the 1×1 rectangle at (1.5, 0.5) makes it span x from 1 to 2 and y from 0 to 1.
         // Its distance from the axis therefore runs from 1 to 2.
         const InstanceRef profile = m.add("IfcRectangleProfileDef", {{"Position", ref(placement2d(m, 1.5, 0.5))},
                                                                      {"XDim", num(1)}, {"YDim", num(1)}});
         // The revolution axis runs through the origin along +y.
         const InstanceRef axis = m.add("IfcAxis1Placement", {{"Location", ref(m.point(0, 0, 0))}, {"Axis", ref(m.dir(0, 1, 0))}});
         // The expected box, z from -2 to 0, shows the quarter turn carries +x towards -z.
         return m.add("IfcRevolvedAreaSolid", {{"SweptArea", ref(profile)}, {"Position", ref(m.origin())},
                                               {"Axis", ref(axis)}, {"Angle", num(kPi / 2)}});
       },
       [](BuildContext& c) {
         // The segment count is chosen for the outer radius 2. With n = 1 the formula gives 3 ×
         // 0.5 × sin(π/2) = 1.5, the difference of the two triangles with radii 2 and 1.
         const int n = c.arcSegments(2, kPi / 2);
         return 1.0 * (2 * 2 - 1) * 0.5 * n * std::sin(kPi / 2 / n);  // prism over the n-gon ring
       },
       {0, 0, -2}, {2, 1, 0}, 6},
      {"block", [](FakeModel& m) {
         // The block is not centred: the expected box runs from the placement origin to (1,2,3).
         return m.add("IfcBlock", {{"Position", ref(m.origin())}, {"XLength", num(1)}, {"YLength", num(2)}, {"ZLength", num(3)}});
       },
       [](BuildContext&) { return 6.0; }, {0, 0, 0}, {1, 2, 3}, 6},
      {"cylinder: base on the placement origin",
       [](FakeModel& m) {
         // Radius 0.5, so the expected volume is 2 × the area of an n-gon with radius 0.5. Three
         // faces: two caps and one side.
         return m.add("IfcRightCircularCylinder", {{"Position", ref(m.origin())}, {"Height", num(2)}, {"Radius", num(0.5)}});
       },
       [](BuildContext& c) { return 2 * ngonArea(0.5, c.arcSegments(0.5, 2 * kPi)); }, {-0.5, -0.5, 0}, {0.5, 0.5, 2}, 3},
      {"sphere: poles on the axis make degenerate strips",
       [](FakeModel& m) { return m.add("IfcSphere", {{"Position", ref(m.origin())}, {"Radius", num(1)}}); },
       [](BuildContext&) { return 4.0 / 3.0 * kPi; }, {-1, -1, -1}, {1, 1, 1}, 1},
      {"rectangular pyramid",
       [](FakeModel& m) {
         // The base corner is at the origin and the expected box reaches 3 at the apex. Volume is
         // 2×2×3/3 = 4, over five faces.
         return m.add("IfcRectangularPyramid", {{"Position", ref(m.origin())}, {"XLength", num(2)}, {"YLength", num(2)},
                                                {"Height", num(3)}});
       },
       [](BuildContext&) { return 4.0; }, {0, 0, 0}, {2, 2, 3}, 5},
      {"faceted brep cube", [](FakeModel& m) { return cubeBrep(m, 2); }, [](BuildContext&) { return 8.0; }, {0, 0, 0},
       {2, 2, 2}, 6},
      {"triangulated cube: coplanar triangles merge into six faces",
       [](FakeModel& m) {
         // The unit cube's corners as one coordinate list.
         const InstanceRef pts = m.add("IfcCartesianPointList3D", {{"CoordList", coordList(kUnitCube)}});
         // Indices count from 1. Each consecutive pair of triangles covers one cube side, wound
         // outward; {1,3,2} and {1,4,3} form the bottom at z = 0.
         const int tri[12][3] = {{1, 3, 2}, {1, 4, 3}, {5, 6, 7}, {5, 7, 8}, {1, 2, 6}, {1, 6, 5},
                                 {2, 3, 7}, {2, 7, 6}, {3, 4, 8}, {3, 8, 7}, {4, 1, 5}, {4, 5, 8}};
         std::vector<Value> idx;
         // Each triangle becomes one list of three integers in CoordIndex.
         for (auto& t : tri) idx.push_back(ints({t[0], t[1], t[2]}));
         // Twelve triangles must come out as six faces with volume 1.
         return m.add("IfcTriangulatedFaceSet", {{"Coordinates", ref(pts)}, {"CoordIndex", list(idx)}, {"Closed", logical(true)}});
       },
       [](BuildContext&) { return 1.0; }, {0, 0, 0}, {1, 1, 1}, 6},
      {"polygonal face set, face with void, open surface",
       [](FakeModel& m) {
         // A 3×3 square and a 1×1 square, all at z = 0. The expected box is flat, from z 0 to 0.
         const InstanceRef pts = m.add("IfcCartesianPointList3D", {{"CoordList", coordList({{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0},
                                                                                             {1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}})}});
         // The void 5, 8, 7, 6 runs against the outer 1, 2, 3, 4. The result must still be one
         // face.
         const InstanceRef face = m.add("IfcIndexedPolygonalFaceWithVoids", {{"CoordIndex", ints({1, 2, 3, 4})},
                                                                              {"InnerCoordIndices", list({ints({5, 8, 7, 6})})}});
         // The volume of NaN in this row means checkInvariants expects isClosed to be false and
         // skips the volume check.
         return m.add("IfcPolygonalFaceSet", {{"Coordinates", ref(pts)}, {"Faces", refs({face})}, {"Closed", logical(false)}});
       },
       [](BuildContext&) { return std::nan(""); }, {0, 0, 0}, {3, 3, 0}, 1},
      {"swept disk along a bent polyline",
       [](FakeModel& m) {
         // Two legs of length 4 meet at (4,0,0). The expected volume is the disk polygon times the
         // 8-unit centreline, so the corner may neither overlap nor leave a gap. The box's 4.1 and
         // 4 show flat ends at both tips.
         return m.add("IfcSweptDiskSolid", {{"Directrix", ref(polyline3(m, {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}))}, {"Radius", num(0.1)}});
       },
       [](BuildContext& c) { return 8 * ngonArea(0.1, c.arcSegments(0.1, 2 * kPi)); }, {0, -0.1, -0.1}, {4.1, 4, 0.1}, 3},
  };
  return table;
}

// Both the mesh and the render buffers made from it are checked.
struct Checked {
  Mesh mesh;
  RenderBuffers buffers;
};

// This builds with a context of its own from the fixture. The caller's context is the one used for
// the expected volume, so both must give the same arcSegments.
Checked build(Fixture& f, InstanceRef item) {
  BuildContext ctx = f.context();
  Checked c;
  c.mesh = ctx.buildItem(item);
  // The buffers supply the face ranges, indices and vertex positions checked below.
  c.buffers = makeRenderBuffers(c.mesh);
  return c;
}

// Checks, in order: non-empty, closed exactly when a volume is expected, volume within 0.5%, box
// against the transformed expected box, face count, no zero-area triangle, and no vertex shared
// across faces.
void checkInvariants(const Case& k, BuildContext& ctx, const Checked& c, const Transform& t) {
  ASSERT_FALSE(c.mesh.empty());
  // NaN marks an open surface; any number means a closed solid.
  const double expected = k.volume(ctx);
  const bool closed = !std::isnan(expected);
  EXPECT_EQ(isClosed(c.mesh), closed);
  if (closed) {
    // A positive signed volume shows outward orientation. For the 24 of the first row the
    // tolerance is ±0.12, so an inward mesh at -24 fails.
    EXPECT_NEAR(signedVolume(c.mesh), expected, 5e-3 * std::abs(expected));
  }
  // All eight corners are transformed because a rotation changes which corner is least. Under the
  // mapped placement, (x,y,z) goes to (10 − y, 20 + x, 30 + z), so the 2×3×4 box becomes x 8.5 to
  // 11.5, y 19 to 21, z 30 to 34.
  Box3 want;
  for (double x : {k.box_min.x, k.box_max.x})
    for (double y : {k.box_min.y, k.box_max.y})
      for (double z : {k.box_min.z, k.box_max.z}) want.add(t.applyPoint({x, y, z}));
  const Box3 got = boundingBox(c.mesh);
  // The sphere's poles and equator are sampled exactly; the other boxes are exact.
  for (auto [g, w] : {std::pair{got.min, want.min}, std::pair{got.max, want.max}}) {
    // The tolerance is absolute, 2e-3 on each coordinate.
    EXPECT_NEAR(g.x, w.x, 2e-3);
    EXPECT_NEAR(g.y, w.y, 2e-3);
    EXPECT_NEAR(g.z, w.z, 2e-3);
  }
  // A face count of -1 skips this check.
  if (k.faces >= 0) {
    EXPECT_EQ(static_cast<int>(c.buffers.faces.size()), k.faces);
  }
  // Each three consecutive indices form one triangle. A zero cross product means zero area, as the
  // sphere's pole strips would give if kept. ASSERT stops at the first such triangle.
  for (std::size_t i = 0; i < c.buffers.indices.size(); i += 3) {
    const Vec3& a = c.buffers.vertices[c.buffers.indices[i]].position;
    const Vec3& b = c.buffers.vertices[c.buffers.indices[i + 1]].position;
    const Vec3& d = c.buffers.vertices[c.buffers.indices[i + 2]].position;
    ASSERT_GT(length(cross(b - a, d - a)), 0.0) << "degenerate triangle";
  }
  // Faces own their vertices: no vertex number appears in two faces.
  std::vector<int> owner(c.buffers.vertices.size(), -1);
  // owner records the first face that used each vertex; -1 means not yet seen.
  for (std::size_t f = 0; f < c.buffers.faces.size(); ++f)
    for (std::uint32_t i = 0; i < c.buffers.faces[f].index_count; ++i) {
      // A face's triangles take index_count indices starting at first_index.
      int& o = owner[c.buffers.indices[c.buffers.faces[f].first_index + i]];
      // Reuse within the same face is allowed; a vertex reached from a second face fails.
      ASSERT_TRUE(o == -1 || o == static_cast<int>(f));
      o = static_cast<int>(f);
    }
}

// The parameter is an index into cases().
class BuilderCase : public ::testing::TestWithParam<std::size_t> {};

// The item is built bare, so the expected box is compared untransformed.
TEST_P(BuilderCase, InvariantsHold) {
  const Case& k = cases()[GetParam()];
  SCOPED_TRACE(k.name);
  Fixture f;
  const InstanceRef item = k.make(f.model);
  BuildContext ctx = f.context();
  // Transform{} serves as the identity placement.
  checkInvariants(k, ctx, build(f, item), Transform{});
}

// The same item is wrapped in a representation map and a mapped item. The whole invariant set is
// checked again through that placement.
TEST_P(BuilderCase, InvariantsHoldUnderRigidMappedPlacement) {
  const Case& k = cases()[GetParam()];
  SCOPED_TRACE(k.name);
  Fixture f;
  FakeModel& m = f.model;
  const InstanceRef item = k.make(m);
  // Quarter turn about z and a shift, given with Axis2 omitted (rebuilt at right angles).
  const InstanceRef rep = m.add("IfcShapeRepresentation", {{"Items", refs({item})}});
  // The mapping origin is the same m.origin() used for solid positions; the expected transform
  // adds no term for it.
  const InstanceRef map = m.add("IfcRepresentationMap", {{"MappingOrigin", ref(m.origin())}, {"MappedRepresentation", ref(rep)}});
  // Axis2 is omitted. It is expected to be rebuilt as z × Axis1 = (0,0,1) × (0,1,0) = (-1,0,0),
  // which is t.y below.
  const InstanceRef op = m.add("IfcCartesianTransformationOperator3D",
                               {{"Axis1", ref(m.dir(0, 1, 0))}, {"LocalOrigin", ref(m.point(10, 20, 30))}, {"Scale", num(1)}});
  const InstanceRef mapped = m.add("IfcMappedItem", {{"MappingSource", ref(map)}, {"MappingTarget", ref(op)}});
  // t.z is not set, so it stays as in the default Transform used as the identity by the plain
  // test.
  Transform t;
  t.x = {0, 1, 0};
  t.y = {-1, 0, 0};
  t.origin = {10, 20, 30};
  BuildContext ctx = f.context();
  checkInvariants(k, ctx, build(f, mapped), t);
}

// One test instance per table row; the range end is exclusive.
INSTANTIATE_TEST_SUITE_P(Table, BuilderCase, ::testing::Range<std::size_t>(0, cases().size()));

// Placement maths: missing and non-orthogonal axes, operators with missing axes and scales.
TEST(Placement, AxesAreRebuiltAtRightAngles) {
  // Inputs to axisPlacement3d, with has_axis and has_ref marking which inputs are passed, and the
  // three axes expected back.
  struct P {
    const char* name;
    Vec3 axis, ref;
    bool has_axis, has_ref;
    Vec3 x, y, z;
  };
  // The second row's Axis of length 2 must be normalised, and (1,0,1) projected onto the plane at
  // right angles to it gives (1,0,0). In the third row the default x is parallel to Axis, so x
  // becomes (0,1,0) and y becomes z × x = (0,0,1).
  const P table[] = {
      {"both missing: identity", {}, {}, false, false, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"RefDirection not orthogonal to Axis: projected", {0, 0, 2}, {1, 0, 1}, true, true, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"Axis along x, RefDirection missing: default x is parallel", {1, 0, 0}, {}, true, false, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      {"RefDirection parallel to Axis: replaced", {0, 0, 1}, {0, 0, 3}, true, true, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
  };
  for (const P& p : table) {
    SCOPED_TRACE(p.name);
    // The location is left default; a missing axis is passed as nullptr rather than as a zero
    // vector.
    const Transform t = axisPlacement3d({}, p.has_axis ? &p.axis : nullptr, p.has_ref ? &p.ref : nullptr);
    for (auto [g, w] : {std::pair{t.x, p.x}, std::pair{t.y, p.y}, std::pair{t.z, p.z}}) {
      EXPECT_NEAR(g.x, w.x, 1e-12);
      EXPECT_NEAR(g.y, w.y, 1e-12);
      EXPECT_NEAR(g.z, w.z, 1e-12);
    }
  }
}

TEST(Placement, OperatorWithMissingAxisAndNonUniformScale) {
  const Vec3 axis1{0, 1, 0};
  // Going by the checks below, the last three numbers scale x, y and z. Axis1 (0,1,0) becomes
  // (0,2,0), the rebuilt axis (-1,0,0) becomes (-3,0,0), and the default z becomes (0,0,4).
  const Transform t = transformationOperator3d({1, 2, 3}, &axis1, nullptr, nullptr, 2, 3, 4);
  EXPECT_NEAR(t.x.y, 2, 1e-12);   // Axis1 scaled by Scale
  EXPECT_NEAR(t.y.x, -3, 1e-12);  // Axis2 rebuilt at right angles, scaled by Scale2
  EXPECT_NEAR(t.z.z, 4, 1e-12);
  EXPECT_NEAR(dot(t.x, t.y), 0, 1e-12);
  // A 2D operator with no axes and both scales 1 must be exactly the identity.
  const Transform mirror = transformationOperator2d({}, nullptr, nullptr, 1, 1);
  EXPECT_TRUE(mirror.isIdentity());
}

TEST(Curves, RationalBSplineReproducesCircleQuadrant) {
  // Quarter circle as a rational quadratic: weights 1, sqrt(2)/2, 1.
  const std::vector<Vec3> cp{{1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const std::vector<double> w{1, std::sqrt(0.5), 1};
  // Degree 2 with three control points takes 3 + 2 + 1 = 6 knots. Clamped at both ends, this gives
  // a single span from 0 to 1.
  const std::vector<double> knots{0, 0, 0, 1, 1, 1};
  // The samples include both ends, so the curve must start on (1,0,0) and end on (0,1,0) as well
  // as stay at radius 1.
  for (double u : {0.0, 0.25, 0.5, 0.9, 1.0}) EXPECT_NEAR(length(evaluateBSpline(2, cp, w, knots, u)), 1.0, 1e-12);
}

TEST(Curves, SegmentRuleKeepsBigArcsRoundAndSmallOnesCheap) {
  Fixture f;
  // With the length unit at 0.001, radii are in millimetres; 6000 is a six-metre circle.
  f.model.setLengthUnit(0.001);  // millimetres
  BuildContext ctx = f.context();
  const int big = ctx.arcSegments(6000, 2 * kPi);
  // A 5 mm circle gets exactly five segments.
  const int bolt = ctx.arcSegments(5, 2 * kPi);
  EXPECT_GE(big, 150);
  EXPECT_EQ(bolt, 5);
  EXPECT_GE(ctx.arcSegments(300, 2 * kPi), 8);
  // With 150 segments the sagitta would be 6000·(1 − cos(π/150)), about 1.32 mm. Keeping within 1
  // mm needs about 173 segments or more.
  EXPECT_LE(6000 * (1 - std::cos(kPi / big)), 1.0 + 1e-9);  // sagitta within 1 mm
}

TEST(Curves, TrimsOfConicsFarOffAreReducedAndNotFiniteOnesRefused) {
  // For the two huge values, only the bound of one turn is checked, not where the arc starts or
  // ends.
  constexpr double kHuge = 1e23, kInfinite = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    bool ellipse;
    double trim1, trim2;
    bool sense;
    double span;  // the angle the arc covers; 0: any within one turn; below 0: refused
  };
  // Reversed ends with sense true run from π/2 down past 0 the long way, 3π/2. Against the sense,
  // 0 to π/2 runs clockwise, also 3π/2.
  const Case cases[] = {
      {"a quarter turn", false, 0, kPi / 2, true, kPi / 2},
      {"the same twenty turns on", false, 40 * kPi, 40 * kPi + kPi / 2, true, kPi / 2},
      {"ends given in reverse: the long way round", false, kPi / 2, 0, true, 3 * kPi / 2},
      {"against the sense", false, 0, kPi / 2, false, 3 * kPi / 2},
      {"start at 1e23, once a hang", false, kHuge, 1, true, 0},
      {"end at -1e23 against the sense", false, 0, -kHuge, false, 0},
      {"an ellipse from 1e23 to 1e23", true, kHuge, kHuge, true, 0},
      {"an infinite start", false, kInfinite, 1, true, -1},
      {"an infinite end on an ellipse", true, 0, -kInfinite, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    FakeModel& m = f.model;
    // Semi-axes 2 and 1, so dividing x by 2 puts every ellipse point on the unit circle.
    const InstanceRef basis = c.ellipse ? m.add("IfcEllipse", {{"Position", ref(placement2d(m, 0, 0))},
                                                               {"SemiAxis1", num(2)}, {"SemiAxis2", num(1)}})
                                        : m.add("IfcCircle", {{"Position", ref(placement2d(m, 0, 0))}, {"Radius", num(1)}});
    const InstanceRef curve = m.add("IfcTrimmedCurve", {{"BasisCurve", ref(basis)},
                                                        {"Trim1", list({typed("IFCPARAMETERVALUE", num(c.trim1))})},
                                                        {"Trim2", list({typed("IFCPARAMETERVALUE", num(c.trim2))})},
                                                        {"SenseAgreement", logical(c.sense)},
                                                        {"MasterRepresentation", enm("PARAMETER")}});
    BuildContext ctx = f.context();
    // Refused trims must throw BuildError from readCurve rather than return points.
    if (c.span < 0) {
      EXPECT_THROW(readCurve(ctx, curve), BuildError);
      continue;
    }
    const Polyline arc = readCurve(ctx, curve);
    // Anything less than a segment could not be measured below.
    ASSERT_GE(arc.points.size(), 2u);
    // The angle covered, point to point, on the circle that the ellipse is a stretch of.
    const double stretch = c.ellipse ? 2.0 : 1.0;
    double span = 0;
    for (std::size_t i = 0; i + 1 < arc.points.size(); ++i) {
      // Every point must lie on the unit circle once the stretch is undone.
      const Vec3 p{arc.points[i].x / stretch, arc.points[i].y, 0}, q{arc.points[i + 1].x / stretch, arc.points[i + 1].y, 0};
      EXPECT_NEAR(length(p), 1.0, 1e-9);
      // atan2 of the cross product's z and the dot product gives the signed angle between
      // neighbours. The absolute values add up to the span whichever way the arc runs.
      span += std::abs(std::atan2(cross(p, q).z, dot(p, q)));
    }
    if (c.span > 0) {
      EXPECT_NEAR(span, c.span, 1e-9);
      // The arc must begin at trim1 and end at trim2. For twenty turns on, cos(40π) = 1 puts the
      // start at (1,0). y is not divided, since the ellipse's second semi-axis is 1.
      EXPECT_NEAR(arc.points.front().x, std::cos(c.trim1) * stretch, 1e-9);
      EXPECT_NEAR(arc.points.back().y, std::sin(c.trim2), 1e-9);
    } else {
      // Without an exact span, the arc must at least not wind past one full turn.
      EXPECT_LE(span, 2 * kPi + 1e-9);
    }
  }
}

TEST(ProductShape, WorldPlacementStylesAndMaterialColours) {
  Fixture f;
  FakeModel& m = f.model;
  const InstanceRef solid = extrusion(m, rectangle(m, 1, 1), 1);
  // The Body representation holds the 1×1×1 solid the checks below expect.
  const InstanceRef rep = m.add("IfcShapeRepresentation", {{"RepresentationIdentifier", text("Body")}, {"Items", refs({solid})}});
  // The Axis representation holds a 9×9×9 solid. A box minimum of 99.5 rather than 95.5 shows it
  // was left out.
  const InstanceRef axis_rep = m.add("IfcShapeRepresentation", {{"RepresentationIdentifier", text("Axis")},
                                                                {"Items", refs({extrusion(m, rectangle(m, 9, 9), 9)})}});
  const InstanceRef shape = m.add("IfcProductDefinitionShape", {{"Representations", refs({axis_rep, rep})}});
  // The parent places at (100,0,0) and the local placement adds (0,0,5). The unit solid therefore
  // spans x 99.5 to 100.5 and z 5 to 6.
  const InstanceRef parent = m.add("IfcLocalPlacement", {{"RelativePlacement", ref(m.placement(m.point(100, 0, 0)))}});
  const InstanceRef local = m.add("IfcLocalPlacement", {{"PlacementRelTo", ref(parent)},
                                                        {"RelativePlacement", ref(m.placement(m.point(0, 0, 5)))}});
  const InstanceRef wall = m.add("IfcWall", {{"ObjectPlacement", ref(local)}, {"Representation", ref(shape)}});
  // Material colour through a layer set usage.
  const InstanceRef material = m.add("IfcMaterial", {{"Name", text("Brick")}});
  const InstanceRef rgb = m.add("IfcColourRgb", {{"Red", num(1)}, {"Green", num(0)}, {"Blue", num(0)}});
  // Red with transparency 0.5 gives the alpha that 466 checks.
  const InstanceRef shading = m.add("IfcSurfaceStyleShading", {{"SurfaceColour", ref(rgb)}, {"Transparency", num(0.5)}});
  const InstanceRef surface = m.add("IfcSurfaceStyle", {{"Styles", refs({shading})}});
  const InstanceRef assignment = m.add("IfcPresentationStyleAssignment", {{"Styles", refs({surface})}});
  const InstanceRef styled = m.add("IfcStyledItem", {{"Styles", refs({assignment})}});
  const InstanceRef styled_rep = m.add("IfcStyledRepresentation", {{"Items", refs({styled})}});
  // The colour reaches the material only through this definition representation, so the wall's
  // faces are coloured by way of its material.
  m.add("IfcMaterialDefinitionRepresentation", {{"Representations", refs({styled_rep})}, {"RepresentedMaterial", ref(material)}});
  const InstanceRef layer = m.add("IfcMaterialLayer", {{"Material", ref(material)}});
  const InstanceRef set = m.add("IfcMaterialLayerSet", {{"MaterialLayers", refs({layer})}});
  const InstanceRef usage = m.add("IfcMaterialLayerSetUsage", {{"ForLayerSet", ref(set)}});
  // Wall, then layer set usage, then layer set, then layer, then the Brick material.
  m.add("IfcRelAssociatesMaterial", {{"RelatedObjects", refs({wall})}, {"RelatingMaterial", ref(usage)}});

  BuildContext ctx = f.context();
  Mesh mesh = productShape(ctx, wall);
  const Box3 box = boundingBox(mesh);
  EXPECT_NEAR(box.min.x, 99.5, 1e-12);
  EXPECT_NEAR(box.min.z, 5, 1e-12);
  EXPECT_NEAR(box.max.z, 6, 1e-12);
  // Every face of the wall must carry the material colour.
  for (const MeshFace& face : mesh.faces) {
    EXPECT_TRUE(face.has_color);
    // The colour is packed as red, green, blue, alpha from the high byte down, so 0xFF000080 is
    // red with alpha 0x80.
    EXPECT_EQ(face.color, 0xFF000080u);  // alpha = round(0.5 * 255) = 128
  }
  // An item style wins over the material.
  const InstanceRef green = m.add("IfcColourRgb", {{"Red", num(0)}, {"Green", num(1)}, {"Blue", num(0)}});
  const InstanceRef rendering = m.add("IfcSurfaceStyleRendering", {{"SurfaceColour", ref(green)}});
  const InstanceRef style2 = m.add("IfcSurfaceStyle", {{"Styles", refs({rendering})}});
  // This style points at the solid itself and lists the surface style directly, with no
  // presentation style assignment in between.
  m.add("IfcStyledItem", {{"Item", ref(solid)}, {"Styles", refs({style2})}});
  // A new context builds the wall again now that the model has the styled item.
  BuildContext ctx2 = f.context();
  mesh = productShape(ctx2, wall);
  ASSERT_FALSE(mesh.faces.empty());
  // Green with no transparency given comes out fully opaque.
  EXPECT_EQ(mesh.faces[0].color, 0x00FF00FFu);
}

// Which representations make the body. Representation i is a 1 x 1 extrusion of height 2^i, so
// the body's volume names the set that was taken.
enum class Ctx { kModel, kPlan, kDesign, kSubOfModel, kSubOfPlan, kUntyped3d, kUntyped2d, kNone };
// One representation in a row: identifier, type and which context it lies in.
struct Rep {
  const char* id;  // nullptr: absent
  const char* type;
  Ctx context;
};
struct ChoiceCase {
  const char* name;
  std::vector<Rep> reps;
  // Indices of the representations that must make up the body.
  std::vector<int> chosen;
};

// Subcontexts get no ContextType of their own, only the parent's. kNone gives a default
// InstanceRef, so ContextOfItems refers to nothing.
InstanceRef context(FakeModel& m, Ctx c) {
  // Builds a top-level context of the given type and dimension.
  auto root = [&m](Value type, std::int64_t dimension) {
    return m.add("IfcGeometricRepresentationContext", {{"ContextType", type}, {"CoordinateSpaceDimension", integer(dimension)}});
  };
  switch (c) {
    case Ctx::kModel: return root(text("Model"), 3);
    case Ctx::kPlan: return root(text("Plan"), 2);
    case Ctx::kDesign: return root(text("Design"), 3);
    case Ctx::kSubOfModel: return m.add("IfcGeometricRepresentationSubContext", {{"ContextIdentifier", text("Body")}, {"ParentContext", ref(root(text("Model"), 3))}});
    case Ctx::kSubOfPlan: return m.add("IfcGeometricRepresentationSubContext", {{"ContextIdentifier", text("Body")}, {"ParentContext", ref(root(text("Plan"), 2))}});
    case Ctx::kUntyped3d: return root(Value{}, 3);
    case Ctx::kUntyped2d: return root(Value{}, 2);
    case Ctx::kNone: return {};
  }
  // Reached only for a value outside the enumeration.
  return {};
}

TEST(ProductShape, BodyChoiceAmongRepresentations) {
  // In the exporter's-own-word row, "IAI" is taken while the bounding box and the clearance are
  // passed over.
  const std::vector<ChoiceCase> table{
      {"Body beside an axis and a nameless solid", {{"Body", "SweptSolid", Ctx::kModel}, {"Axis", "Curve2D", Ctx::kModel}, {nullptr, "Brep", Ctx::kModel}}, {0}},
      {"Body in another letter case", {{nullptr, "Brep", Ctx::kModel}, {"body", "SweptSolid", Ctx::kModel}}, {1}},
      {"only nameless solids (opening shapes of some exporters)", {{nullptr, "SweptSolid", Ctx::kModel}, {nullptr, "Brep", Ctx::kModel}}, {0, 1}},
      {"an exporter's own word beside a box and a clearance", {{"Box", "BoundingBox", Ctx::kModel}, {"IAI", "Brep", Ctx::kModel}, {"Clearance", "SweptSolid", Ctx::kModel}}, {1}},
      {"Body in a plan context is no body", {{"Body", "SweptSolid", Ctx::kPlan}, {"IAI", "SweptSolid", Ctx::kModel}}, {1}},
      {"Body of 2D or curve types is no body", {{"Body", "Curve2D", Ctx::kModel}, {"Body", "GeometricCurveSet", Ctx::kModel}, {"Body", "Annotation2D", Ctx::kModel}, {nullptr, "SweptSolid", Ctx::kModel}}, {3}},
      {"subcontext without a type of its own, parent Model", {{"Body", "SweptSolid", Ctx::kSubOfModel}}, {0}},
      {"subcontext whose parent is Plan", {{"Body", "SweptSolid", Ctx::kSubOfPlan}, {nullptr, "SweptSolid", Ctx::kModel}}, {1}},
      {"Body-FallBack without Body", {{nullptr, "SweptSolid", Ctx::kModel}, {"Body-FallBack", "SweptSolid", Ctx::kModel}}, {1}},
      {"Body wins over Body-FallBack", {{"Body-FallBack", "SweptSolid", Ctx::kModel}, {"Body", "SweptSolid", Ctx::kModel}}, {1}},
      {"only excluded identifiers: no body",
       {{"Axis", "SweptSolid", Ctx::kModel}, {"FootPrint", "SweptSolid", Ctx::kModel}, {"Box", "SweptSolid", Ctx::kModel},
        {"Annotation", "SweptSolid", Ctx::kModel}, {"Profile", "SweptSolid", Ctx::kModel}, {"Plan", "SweptSolid", Ctx::kModel},
        {"CLEARANCE", "SweptSolid", Ctx::kModel}},
       {}},
      {"IFC2x Design context", {{nullptr, "Brep", Ctx::kDesign}}, {0}},
      {"root context without a type: 3D counts, 2D does not", {{nullptr, "Brep", Ctx::kUntyped2d}, {nullptr, "Brep", Ctx::kUntyped3d}}, {1}},
      {"no context at all", {{nullptr, "Brep", Ctx::kNone}}, {0}},
  };
  for (const ChoiceCase& k : table) {
    SCOPED_TRACE(k.name);
    Fixture f;
    FakeModel& m = f.model;
    std::vector<Value> reps;
    for (std::size_t i = 0; i < k.reps.size(); ++i) {
      const Rep& r = k.reps[i];
      // Representation i is an extrusion of height 2^i. Every set of indices therefore sums to its
      // own volume: {0,1} gives 3, {1} gives 2, {3} gives 8.
      reps.push_back(ref(m.add("IfcShapeRepresentation", {{"ContextOfItems", ref(context(m, r.context))},
                                                          {"RepresentationIdentifier", r.id ? text(r.id) : Value{}},
                                                          {"RepresentationType", text(r.type)},
                                                          {"Items", refs({extrusion(m, rectangle(m, 1, 1), std::ldexp(1.0, static_cast<int>(i)))})}})));
    }
    const InstanceRef shape = m.add("IfcProductDefinitionShape", {{"Representations", list(reps)}});
    // The wall has no ObjectPlacement, so volumes compare unplaced.
    const InstanceRef wall = m.add("IfcWall", {{"Representation", ref(shape)}});
    double expected = 0;
    for (int i : k.chosen) expected += std::ldexp(1.0, i);
    BuildContext ctx = f.context();
    const Mesh body = productBody(ctx, wall);
    // A body must be found exactly when one is expected.
    EXPECT_EQ(body.empty(), k.chosen.empty());
    EXPECT_NEAR(body.empty() ? 0.0 : signedVolume(body), expected, 1e-9);
  }
}

// tests/fixtures/geometry_body_choice.ifc through the STEP reader: a wall whose opening's shape has
// no identifier is cut by it, its Body in a plan context is passed over for the one in a subcontext
// without a context type, and a proxy whose only solid is named 'IAI' gets that solid (not its
// bounding box or clearance).
TEST(ProductShape, NamelessOpeningCutsItsWallAndAnExportersWordIsABody) {
  // The schema is read from the build tree and the model from the source tree.
  const auto schema = schema::loadSchema(IFC2VEXL_BIN_DIR "/ifcengine/schemas/IFC2X3_TC1.exp");
  ASSERT_TRUE(schema);
  const auto model = access::Model::open(IFC2VEXL_SOURCE_DIR "/tests/fixtures/geometry_body_choice.ifc", schema);
  ASSERT_TRUE(model);
  const AccessModelView view(*model);
  Diagnostics diagnostics;
  MappedShapeCache mapped;
  // The context is assembled from its parts instead of a Fixture, since the model comes from a
  // file.
  BuildContext ctx(view, GeometrySettings{}, diagnostics, mapped);
  const std::vector<InstanceRef> walls = view.instancesOf("IfcWall");
  const std::vector<InstanceRef> proxies = view.instancesOf("IfcBuildingElementProxy");
  ASSERT_EQ(walls.size(), 1u);
  ASSERT_EQ(proxies.size(), 1u);
  const Mesh wall = productShape(ctx, walls[0]);
  EXPECT_TRUE(isClosed(wall));
  // The wall of 4000×200×2500 less the 1000×200×2000 opening gives 2.0e9 − 4.0e8 = 1.6e9, within
  // 1.
  EXPECT_NEAR(signedVolume(wall), 4000.0 * 200 * 2500 - 1000.0 * 200 * 2000, 1.0);
  const Mesh proxy = productShape(ctx, proxies[0]);
  // The 'IAI' solid's volume and its top at 1000 show the proxy got that solid.
  EXPECT_NEAR(signedVolume(proxy), 1e9, 1.0);
  EXPECT_NEAR(boundingBox(proxy).max.z, 1000, 1e-9);
  // No boolean diagnostics may be recorded while cutting the opening.
  EXPECT_TRUE(diagnostics.booleans().empty());
}

// Workers that pause at the memory cap after every shape resume as the caller takes them, in any
// order, and every shape comes out as built alone; a cache dropped with paused workers ends them.
TEST(ShapeCache, CapBoundWorkersResumeAndGiveEveryShape) {
  Fixture f;
  FakeModel& m = f.model;
  std::vector<InstanceRef> products;
  for (int i = 0; i < 40; ++i) {
    // Width 1 + i gives each wall its own size, so a shape handed back for the wrong product shows
    // in its last vertex.
    const InstanceRef solid = extrusion(m, rectangle(m, 1 + i, 1), 1);
    const InstanceRef rep = m.add("IfcShapeRepresentation", {{"RepresentationIdentifier", text("Body")}, {"Items", refs({solid})}});
    const InstanceRef shape = m.add("IfcProductDefinitionShape", {{"Representations", refs({rep})}});
    products.push_back(m.add("IfcWall", {{"Representation", ref(shape)}}));
  }
  std::vector<InstanceRef> order = products;
  // The first ten products are taken in build order, then the remaining thirty from the last one
  // backwards.
  std::reverse(order.begin() + 10, order.end());  // the first ten in order, then from the end
  // A cap of 1 byte makes the workers pause after every shape; 1 << 20 rarely stops them.
  for (const std::size_t cap : {std::size_t{1}, std::size_t{1} << 20}) {
    SCOPED_TRACE(cap);
    ShapeCache cache(m, GeometrySettings{}, products, 3, cap);
    for (InstanceRef p : order) {
      // take hands out the built buffers as a shared pointer to const.
      const std::shared_ptr<const RenderBuffers> shape = cache.take(p);
      Diagnostics diagnostics;
      MappedShapeCache mapped;
      // The reference shape is built on its own, with fresh diagnostics and a fresh mapped cache,
      // outside any worker.
      const RenderBuffers alone = buildRenderShape(m, GeometrySettings{}, diagnostics, mapped, p);
      ASSERT_EQ(shape->indices.size(), alone.indices.size());
      ASSERT_EQ(shape->vertices.size(), alone.vertices.size());
      // Exact equality: the cached build must match the lone build bit for bit on this coordinate.
      EXPECT_EQ(shape->vertices.back().position.x, alone.vertices.back().position.x);
    }
  }
  // Dropped at the end of the test with paused workers. The test finishes only if the destructor
  // ends them.
  ShapeCache dropped(m, GeometrySettings{}, products, 3, 1);  // ends with its workers paused
}

// The entity has no attributes at all. It must yield an empty mesh and be counted as unsupported.
TEST(Diagnostics, UnsupportedItemsAreCountedByEntity) {
  Fixture f;
  const InstanceRef curve = f.model.add("IfcOffsetCurveByDistances", {});
  BuildContext ctx = f.context();
  EXPECT_TRUE(ctx.buildItem(curve).empty());
  EXPECT_TRUE(ctx.buildItem(curve).empty());
  // Two builds count twice, so each call records its own entry.
  EXPECT_EQ(f.diagnostics.unsupported().at("IfcOffsetCurveByDistances"), 2u);
}

TEST(Diagnostics, MalformedItemIsCountedAsFailedNotThrown) {
  Fixture f;
  const InstanceRef pts = f.model.add("IfcCartesianPointList3D", {{"CoordList", coordList(kUnitCube)}});
  // Index 99 refers past the eight coordinates. The build must report a failure rather than throw.
  const InstanceRef bad = f.model.add("IfcTriangulatedFaceSet", {{"Coordinates", ref(pts)}, {"CoordIndex", list({ints({1, 2, 99})})}});
  BuildContext ctx = f.context();
  EXPECT_TRUE(ctx.buildItem(bad).empty());
  EXPECT_EQ(f.diagnostics.failed().at("IfcTriangulatedFaceSet"), 1u);
}

// Each reference cycle must yield an empty mesh and a failure count rather than unbounded
// recursion.
TEST(Diagnostics, ReferenceCyclesFailInsteadOfExhaustingTheStack) {
  Fixture f;
  FakeModel& m = f.model;
  // A mapped item whose map's representation holds the mapped item itself (ids are given in
  // order: the item is #5, its map #4).
  const InstanceRef rep = m.add("IfcShapeRepresentation", {{"Items", refs({InstanceRef{5}})}});
  const InstanceRef origin = m.origin();
  const InstanceRef map = m.add("IfcRepresentationMap", {{"MappingOrigin", ref(origin)}, {"MappedRepresentation", ref(rep)}});
  const InstanceRef item = m.add("IfcMappedItem", {{"MappingSource", ref(map)}});
  ASSERT_EQ(item.id, 5u);
  // A profile derived from itself.
  const InstanceRef profile = m.add("IfcDerivedProfileDef", {{"ParentProfile", ref(InstanceRef{6})}});
  ASSERT_EQ(profile.id, 6u);
  const InstanceRef solid = extrusion(m, profile, 1);
  BuildContext ctx = f.context();
  EXPECT_TRUE(ctx.buildItem(item).empty());
  EXPECT_TRUE(ctx.buildItem(solid).empty());
  // At least one failure, since a cycle may be reported more than once.
  EXPECT_GE(f.diagnostics.failed().at("IfcMappedItem"), 1u);
  EXPECT_GE(f.diagnostics.failed().at("IfcExtrudedAreaSolid"), 1u);
}

}  // namespace
}  // namespace ifcengine::geometry
