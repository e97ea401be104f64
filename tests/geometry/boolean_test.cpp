// Boolean results, half-spaces and openings over hand-made models and one fixture file, checked by
// invariants.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "ifcengine/access/model.h"
#include "ifcengine/geometry/access_view.h"
#include "ifcengine/geometry/product_shape.h"
#include "ifcengine/geometry/shape_cache.h"
#include "ifcengine/mesh/mesh_ops.h"
#include "ifcengine/mesh/mesh_tools.h"
#include "tests/geometry/fake_model.h"

namespace ifcengine::geometry {
namespace {

using namespace testing;

// FakeModel with the inverse attribute of openings.
class OpeningsModel : public FakeModel {
 public:
  std::vector<InstanceRef> inverse(InstanceRef r, std::string_view name) const override {
    if (upperCase(name) != "HASOPENINGS") return FakeModel::inverse(r, name);
    std::vector<InstanceRef> out;
    for (InstanceRef rel : instancesOf("IfcRelVoidsElement"))
      if (attribute(rel, "RelatingBuildingElement").ref == r) out.push_back(rel);
    return out;
  }
};

struct World {
  OpeningsModel model;
  Diagnostics diagnostics;
  MappedShapeCache mapped;
  BuildContext context() { return BuildContext(model, {}, diagnostics, mapped); }
};

// A box extrusion with its base centre at (cx, cy, z0).
InstanceRef block(FakeModel& m, double cx, double cy, double z0, double dx, double dy, double dz) {
  const InstanceRef pos2 = m.add("IfcAxis2Placement2D", {{"Location", ref(m.point2(0, 0))}});
  const InstanceRef profile = m.add("IfcRectangleProfileDef", {{"Position", ref(pos2)}, {"XDim", num(dx)}, {"YDim", num(dy)}});
  return m.add("IfcExtrudedAreaSolid", {{"SweptArea", ref(profile)},
                                        {"Position", ref(m.placement(m.point(cx, cy, z0)))},
                                        {"ExtrudedDirection", ref(m.dir(0, 0, 1))},
                                        {"Depth", num(dz)}});
}

InstanceRef halfSpace(FakeModel& m, Vec3 at, Vec3 normal, bool agreement) {
  const InstanceRef plane = m.add("IfcPlane", {{"Position", ref(m.placement(m.point(at.x, at.y, at.z), m.dir(normal.x, normal.y, normal.z)))}});
  return m.add("IfcHalfSpaceSolid", {{"BaseSurface", ref(plane)}, {"AgreementFlag", logical(agreement)}});
}

InstanceRef boolean(FakeModel& m, const char* entity, const char* op, InstanceRef a, InstanceRef b) {
  return m.add(entity, {{"Operator", enm(op)}, {"FirstOperand", ref(a)}, {"SecondOperand", ref(b)}});
}

// A polygonally bounded half-space whose material lies on the normal's side (AgreementFlag false),
// bounded by the rectangle [x0, x1] x [y0, y1] of `frame` (world axes when null).
InstanceRef boundedAbove(FakeModel& m, Vec3 at, Vec3 normal, double x0, double x1, double y0, double y1,
                         InstanceRef frame = {}) {
  const InstanceRef plane = m.add("IfcPlane", {{"Position", ref(m.placement(m.point(at.x, at.y, at.z), m.dir(normal.x, normal.y, normal.z)))}});
  const InstanceRef boundary = m.add("IfcPolyline", {{"Points", refs({m.point2(x0, y0), m.point2(x1, y0), m.point2(x1, y1), m.point2(x0, y1), m.point2(x0, y0)})}});
  return m.add("IfcPolygonalBoundedHalfSpace", {{"BaseSurface", ref(plane)}, {"AgreementFlag", logical(false)},
                                               {"Position", ref(frame ? frame : m.origin())}, {"PolygonalBoundary", ref(boundary)}});
}

// A polygonally bounded half-space over the corner x, y >= 0 of the block: an L-shaped boundary
// (not convex), or a self-crossing one (a bow tie) as broken exports write.
InstanceRef lBounded(FakeModel& m, Vec3 at, Vec3 normal, bool agreement, bool self_crossing) {
  const InstanceRef plane = m.add("IfcPlane", {{"Position", ref(m.placement(m.point(at.x, at.y, at.z), m.dir(normal.x, normal.y, normal.z)))}});
  const InstanceRef boundary =
      self_crossing ? m.add("IfcPolyline", {{"Points", refs({m.point2(0, 0), m.point2(2, 2), m.point2(2, 0), m.point2(0, 2), m.point2(0, 0)})}})
                    : m.add("IfcPolyline", {{"Points", refs({m.point2(0, 0), m.point2(2, 0), m.point2(2, 1), m.point2(1, 1), m.point2(1, 2),
                                                             m.point2(0, 2), m.point2(0, 0)})}});
  return m.add("IfcPolygonalBoundedHalfSpace", {{"BaseSurface", ref(plane)}, {"AgreementFlag", logical(agreement)},
                                               {"Position", ref(m.origin())}, {"PolygonalBoundary", ref(boundary)}});
}

InstanceRef clip(FakeModel& m, InstanceRef solid, InstanceRef half_space) {
  return boolean(m, "IfcBooleanClippingResult", "DIFFERENCE", solid, half_space);
}

// Gable wall x 0..10, y -0.15..0.15, z 0..4 under roof planes z = 1 + x / 2 and z = 1 + (10 - x) / 2
// that meet at the ridge x = 5, z = 3.5: what stays is 0.3 x 22.5.
InstanceRef gable(FakeModel& m, bool left_first, bool rotated_frame) {
  const InstanceRef wall = block(m, 5, 0, 0, 10, 0.3, 4);
  InstanceRef left, right;
  if (!rotated_frame) {
    left = boundedAbove(m, {0, 0, 1}, {-1, 0, 2}, -0.01, 5, -0.45, 0.15);
    right = boundedAbove(m, {10, 0, 1}, {1, 0, 2}, 5, 10.01, -0.45, 0.15);
  } else {
    // Frame x along world y: frame (u, v) is world (-v, u). The boundaries end on the wall's ends.
    auto frame = [&] { return m.placement(m.point(0, 0, 0), m.dir(0, 0, 1), m.dir(0, 1, 0)); };
    left = boundedAbove(m, {0, 0, 1}, {-1, 0, 2}, -0.45, 0.15, -5, 0, frame());
    right = boundedAbove(m, {10, 0, 1}, {1, 0, 2}, -0.45, 0.15, -10, -5, frame());
  }
  return left_first ? clip(m, clip(m, wall, left), right) : clip(m, clip(m, wall, right), left);
}

// Wall x 0..6 under a saw-tooth roof of six tilted planes, one per metre, neighbours sharing a
// prism side; plane i passes through (i + 0.5, 0, 2 + 0.2 i), so the wall keeps 0.3 x 15.
InstanceRef sawTooth(FakeModel& m) {
  InstanceRef solid = block(m, 3, 0, 0, 6, 0.3, 4);
  for (int i = 0; i < 6; ++i) {
    const double slope = i % 2 == 0 ? 0.5 : -0.5;
    solid = clip(m, solid, boundedAbove(m, {i + 0.5, 0, 2 + 0.2 * i}, {slope, 0.1, 1}, i == 0 ? -0.01 : i,
                                        i == 5 ? 6.01 : i + 1, -0.5, 0.5));
  }
  return solid;
}

struct Case {
  const char* name;  // what makes the case hard
  std::function<InstanceRef(FakeModel&)> make;
  double volume;
  double z_min, z_max;
  std::size_t refused;  // booleans recorded as refused or failed
};

// The block is 2 x 3 x 4 (x -1..1, y -1.5..1.5, z 0..4): volume 24.
const std::vector<Case>& cases() {
  static const std::vector<Case> table{
      {"clip by a half-space, material above (AgreementFlag false)",
       [](FakeModel& m) {
         return boolean(m, "IfcBooleanClippingResult", "DIFFERENCE", block(m, 0, 0, 0, 2, 3, 4), halfSpace(m, {0, 0, 2}, {0, 0, 1}, false));
       }, 12, 0, 2, 0},
      {"clip by a half-space, material below (AgreementFlag true)",
       [](FakeModel& m) {
         return boolean(m, "IfcBooleanClippingResult", "DIFFERENCE", block(m, 0, 0, 0, 2, 3, 4), halfSpace(m, {0, 0, 2}, {0, 0, 1}, true));
       }, 12, 2, 4, 0},
      {"inclined clip through the block's edges",
       [](FakeModel& m) {
         return boolean(m, "IfcBooleanClippingResult", "DIFFERENCE", block(m, 0, 0, 0, 2, 3, 4), halfSpace(m, {1, 0, 0}, {2, 0, 1}, false));
       }, 24 - 0.5 * 2 * 4 * 3, 0, 4, 0},
      {"intersection with a half-space keeps the material",
       [](FakeModel& m) {
         return boolean(m, "IfcBooleanResult", "INTERSECTION", block(m, 0, 0, 0, 2, 3, 4), halfSpace(m, {0, 0, 1}, {0, 0, 1}, true));
       }, 6, 0, 1, 0},
      {"polygonally bounded half-space cuts a corner",
       [](FakeModel& m) {
         const InstanceRef boundary = m.add("IfcPolyline", {{"Points", refs({m.point2(0, 0), m.point2(2, 0), m.point2(2, 2), m.point2(0, 2), m.point2(0, 0)})}});
         const InstanceRef plane = m.add("IfcPlane", {{"Position", ref(m.placement(m.point(0, 0, 2)))}});
         const InstanceRef hs = m.add("IfcPolygonalBoundedHalfSpace", {{"BaseSurface", ref(plane)}, {"AgreementFlag", logical(false)},
                                                                      {"Position", ref(m.origin())}, {"PolygonalBoundary", ref(boundary)}});
         return boolean(m, "IfcBooleanClippingResult", "DIFFERENCE", block(m, 0, 0, 0, 2, 3, 4), hs);
       }, 24 - 1 * 1.5 * 2, 0, 4, 0},
      {"polygonally bounded half-space notches the middle of a wall: its prism's sides cut too",
       [](FakeModel& m) {
         return clip(m, block(m, 5, 0, 0, 10, 0.3, 4), boundedAbove(m, {0, 0, 3}, {0, 0, 1}, 4, 6, -1, 1));
       }, 0.3 * (40 - 2), 0, 4, 0},
      {"L-shaped (not convex) boundary over a corner",
       [](FakeModel& m) {
         const InstanceRef boundary = m.add("IfcPolyline", {{"Points", refs({m.point2(0, 0), m.point2(2, 0), m.point2(2, 1), m.point2(1, 1), m.point2(1, 2), m.point2(0, 2), m.point2(0, 0)})}});
         const InstanceRef plane = m.add("IfcPlane", {{"Position", ref(m.placement(m.point(0, 0, 2)))}});
         const InstanceRef hs = m.add("IfcPolygonalBoundedHalfSpace", {{"BaseSurface", ref(plane)}, {"AgreementFlag", logical(false)},
                                                                      {"Position", ref(m.origin())}, {"PolygonalBoundary", ref(boundary)}});
         return clip(m, block(m, 0, 0, 0, 2, 3, 4), hs);
       }, 24 - 1 * 1.5 * 2, 0, 4, 0},
      {"gable: two tilted bounded half-spaces meet at the ridge (right one first)",
       [](FakeModel& m) { return gable(m, false, false); }, 0.3 * 22.5, 0, 3.5, 0},
      {"gable, left one first, boundaries in a rotated frame ending on the wall's end faces",
       [](FakeModel& m) { return gable(m, true, true); }, 0.3 * 22.5, 0, 3.5, 0},
      {"chain of six tilted bounded half-spaces, each the next one's operand",
       [](FakeModel& m) { return sawTooth(m); }, 0.3 * 15, 0, 3 + 0.25 + 0.015, 0},
      // Beam x 0..6, y -0.15..0.15, z 0..0.6, tapered by its underside z = 0.3 - 0.05 x and cut at
      // x = 0.2 and x = 5.8: height 0.3 + 0.05 x over 0.2..5.8, 0.3 x 2.52 in all.
      {"tapered beam: three half-space solids, AgreementFlag true and false",
       [](FakeModel& m) {
         const InstanceRef beam = block(m, 3, 0, 0, 6, 0.3, 0.6);
         const InstanceRef under = halfSpace(m, {0, 0, 0.3}, {0.05, 0, 1}, true);   // material below
         const InstanceRef start = halfSpace(m, {0.2, 0, 0}, {1, 0, 0}, true);      // material x < 0.2
         const InstanceRef end = halfSpace(m, {5.8, 0, 0.3}, {1, 0, 0}, false);     // material x > 5.8
         return clip(m, clip(m, clip(m, beam, under), start), end);
       }, 0.3 * 2.52, 0.3 - 0.05 * 5.8, 0.6, 0},
      {"half-space on the solid's own top, normal down, AgreementFlag true: material above, nothing removed",
       [](FakeModel& m) { return clip(m, block(m, 0, 0, 0, 2, 3, 4), halfSpace(m, {0, 0, 4}, {0, 0, -1}, true)); },
       24, 0, 4, 0},
      {"half-space on the solid's own top, normal up, AgreementFlag false: the same half-space",
       [](FakeModel& m) { return clip(m, block(m, 0, 0, 0, 2, 3, 4), halfSpace(m, {0, 0, 4}, {0, 0, 1}, false)); },
       24, 0, 4, 0},
      {"bounded half-space, L-shaped boundary, plane on the top face, material above: nothing removed",
       [](FakeModel& m) { return clip(m, block(m, 0, 0, 0, 2, 3, 4), lBounded(m, {0, 0, 4}, {0, 0, 1}, false, false)); },
       24, 0, 4, 0},
      {"bounded half-space, self-crossing boundary, plane on the bottom face, material below: nothing removed",
       [](FakeModel& m) { return clip(m, block(m, 0, 0, 0, 2, 3, 4), lBounded(m, {0, 0, 0}, {0, 0, 1}, true, true)); },
       24, 0, 4, 0},
      {"bounded half-space, L-shaped boundary, plane on the top face, material below: a column removed",
       [](FakeModel& m) { return clip(m, block(m, 0, 0, 0, 2, 3, 4), lBounded(m, {0, 0, 4}, {0, 0, 1}, true, false)); },
       24 - 1 * 1.5 * 4, 0, 4, 0},
      {"bounded half-space, L-shaped boundary, plane on the bottom face, material above: a column removed",
       [](FakeModel& m) { return clip(m, block(m, 0, 0, 0, 2, 3, 4), lBounded(m, {0, 0, 0}, {0, 0, 1}, false, false)); },
       24 - 1 * 1.5 * 4, 0, 4, 0},
      {"nested: (block union block) minus block",
       [](FakeModel& m) {
         const InstanceRef u = boolean(m, "IfcBooleanResult", "UNION", block(m, 0, 0, 0, 2, 3, 4), block(m, 0, 0, 4, 2, 3, 1));
         return boolean(m, "IfcBooleanResult", "DIFFERENCE", u, block(m, 0, 0, -1, 1, 1, 7));
       }, 30 - 5, 0, 5, 0},
      {"open shell operand is refused, first operand kept",
       [](FakeModel& m) {
         auto quad = [&](Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
           const InstanceRef loop = m.add("IfcPolyLoop", {{"Polygon", refs({m.point(a.x, a.y, a.z), m.point(b.x, b.y, b.z), m.point(c.x, c.y, c.z), m.point(d.x, d.y, d.z)})}});
           const InstanceRef bound = m.add("IfcFaceOuterBound", {{"Bound", ref(loop)}, {"Orientation", logical(true)}});
           return m.add("IfcFace", {{"Bounds", refs({bound})}});
         };
         const InstanceRef shell = m.add("IfcOpenShell", {{"CfsFaces", refs({quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}), quad({0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0})})}});
         const InstanceRef model = m.add("IfcShellBasedSurfaceModel", {{"SbsmBoundary", refs({shell})}});
         return boolean(m, "IfcBooleanResult", "DIFFERENCE", block(m, 0, 0, 0, 2, 3, 4), model);
       }, 24, 0, 4, 1},
      {"union with a self-intersecting shell keeps both operands whole (their volumes add)",
       [](FakeModel& m) {
         std::vector<Value> faces;
         for (const auto& [lo, hi] : {std::pair<Vec3, Vec3>{{-1, -1, 3}, {1, 1, 5}}, {{0, -1, 4}, {2, 1, 5}}}) {
           auto p = [&](int i, int j, int k) { return m.point(i ? hi.x : lo.x, j ? hi.y : lo.y, k ? hi.z : lo.z); };
           const std::vector<std::vector<InstanceRef>> quads{{p(0, 0, 0), p(0, 0, 1), p(0, 1, 1), p(0, 1, 0)}, {p(1, 0, 0), p(1, 1, 0), p(1, 1, 1), p(1, 0, 1)},
                                                             {p(0, 0, 0), p(1, 0, 0), p(1, 0, 1), p(0, 0, 1)}, {p(0, 1, 0), p(0, 1, 1), p(1, 1, 1), p(1, 1, 0)},
                                                             {p(0, 0, 0), p(0, 1, 0), p(1, 1, 0), p(1, 0, 0)}, {p(0, 0, 1), p(1, 0, 1), p(1, 1, 1), p(0, 1, 1)}};
           for (const auto& q : quads) {
             std::vector<Value> corners;
             for (InstanceRef c : q) corners.push_back(ref(c));
             const InstanceRef loop = m.add("IfcPolyLoop", {{"Polygon", list(corners)}});
             faces.push_back(ref(m.add("IfcFace", {{"Bounds", refs({m.add("IfcFaceOuterBound", {{"Bound", ref(loop)}, {"Orientation", logical(true)}})})}})));
           }
         }
         const InstanceRef shell = m.add("IfcClosedShell", {{"CfsFaces", list(faces)}});
         return boolean(m, "IfcBooleanResult", "UNION", block(m, 0, 0, 0, 2, 3, 4), m.add("IfcFacetedBrep", {{"Outer", ref(shell)}}));
       }, 24 + 8 + 4, 0, 5, 0},
      {"union with a half-space is refused",
       [](FakeModel& m) {
         return boolean(m, "IfcBooleanResult", "UNION", block(m, 0, 0, 0, 2, 3, 4), halfSpace(m, {0, 0, 2}, {0, 0, 1}, false));
       }, 24, 0, 4, 1},
  };
  return table;
}

// Over all triangles: twice the area over the longest edge.
double smallestTriangleHeight(const Mesh& mesh) {
  double smallest = INFINITY;
  for (std::size_t t = 0; t < mesh.triangleCount(); ++t) {
    const Vec3 a = mesh.vertices[mesh.indices[3 * t]], b = mesh.vertices[mesh.indices[3 * t + 1]],
               c = mesh.vertices[mesh.indices[3 * t + 2]];
    const double longest = std::max({length(b - a), length(c - b), length(a - c)});
    smallest = std::min(smallest, length(cross(b - a, c - a)) / longest);
  }
  return smallest;
}

class BooleanCase : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BooleanCase, InvariantsHold) {
  const Case& c = cases()[GetParam()];
  SCOPED_TRACE(c.name);
  World w;
  const InstanceRef item = c.make(w.model);
  BuildContext ctx = w.context();
  const Mesh mesh = ctx.buildItem(item);
  ASSERT_FALSE(mesh.empty());
  EXPECT_TRUE(isClosed(mesh));
  EXPECT_NEAR(signedVolume(weldMesh(mesh, 0.0)), c.volume, 1e-9);
  const Box3 box = boundingBox(mesh);
  EXPECT_NEAR(box.min.z, c.z_min, 1e-9);
  EXPECT_NEAR(box.max.z, c.z_max, 1e-9);
  EXPECT_GT(smallestTriangleHeight(mesh), 1e-6) << "a sliver or a zero-thickness part";
  std::size_t refused = 0;
  for (const auto& [key, n] : w.diagnostics.booleans()) refused += n;
  EXPECT_EQ(refused, c.refused);
}

INSTANTIATE_TEST_SUITE_P(Table, BooleanCase, ::testing::Range<std::size_t>(0, cases().size()));

// A half-space whose material holds the whole solid, or just touches one of its faces.
TEST(BooleanResult, HalfSpaceCoincidentWithAFaceRemovesAllOrNothing) {
  struct Touch {
    const char* name;
    Vec3 at, normal;
    bool agreement;
    bool bounded;
    bool removes_all;
  };
  const Touch touches[] = {
      {"material above the bottom face: everything", {0, 0, 0}, {0, 0, 1}, false, false, true},
      {"material below the top face: everything", {0, 0, 4}, {0, 0, -1}, false, false, true},
      {"material below the bottom face: nothing", {0, 0, 0}, {0, 0, 1}, true, false, false},
      {"bounded, boundary around the solid, material above the bottom: everything", {0, 0, 0}, {0, 0, 1}, false, true, true},
      {"bounded, material below the bottom face: nothing", {0, 0, 0}, {0, 0, -1}, false, true, false},
  };
  for (const Touch& t : touches) {
    SCOPED_TRACE(t.name);
    World w;
    FakeModel& m = w.model;
    InstanceRef hs = t.bounded ? boundedAbove(m, t.at, t.normal, -1, 1, -1.5, 1.5) : halfSpace(m, t.at, t.normal, t.agreement);
    const InstanceRef item = clip(m, block(m, 0, 0, 0, 2, 3, 4), hs);
    BuildContext ctx = w.context();
    const Mesh mesh = ctx.buildItem(item);
    if (t.removes_all) {
      EXPECT_TRUE(mesh.empty());
    } else {
      EXPECT_TRUE(isClosed(mesh));
      EXPECT_NEAR(signedVolume(weldMesh(mesh, 0.0)), 24, 1e-9);
    }
    EXPECT_TRUE(w.diagnostics.booleans().empty());
  }
}

TEST(BooleanResult, CyclicOperandsAreMalformedNotACrash) {
  World w;
  const InstanceRef a = block(w.model, 0, 0, 0, 1, 1, 1);
  // #self = DIFFERENCE(#self, a): the item refers to itself through its first operand.
  const InstanceRef self{a.id + 1};
  ASSERT_EQ(boolean(w.model, "IfcBooleanResult", "DIFFERENCE", self, a), self);
  BuildContext ctx = w.context();
  EXPECT_TRUE(ctx.buildItem(self).empty());
  EXPECT_GE(w.diagnostics.failed().at("IfcBooleanResult"), 1u);
}

// tests/fixtures/geometry_boolean_chain.ifc: a wall notched by a chain of 60 differences with
// polygonally bounded half-spaces, each result the next one's first operand. Each link is a region
// cut that must leave the wall no more triangles than its notches need: were the pieces of its faces
// to multiply from link to link, the chain would run for seconds (a minute in instrumented builds)
// and the tree's work bound would refuse its last links. All 60 are cut, none refused.
// Runs in its own process with an alarm, so that a hang fails the case instead of the run.
TEST(BooleanResultDeathTest, LongChainOfHalfSpacesStaysSmall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(60);  // about 0.15 s in a release build
        const auto schema = schema::loadSchema(IFC2VEXL_BIN_DIR "/ifcengine/schemas/IFC4_ADD2.exp");
        const auto model = access::Model::open(IFC2VEXL_SOURCE_DIR "/tests/fixtures/geometry_boolean_chain.ifc", schema);
        if (!model) std::_Exit(2);
        const AccessModelView view(*model);
        Diagnostics diagnostics;
        MappedShapeCache mapped;
        const std::vector<InstanceRef> walls = view.instancesOf("IfcWall");
        if (walls.size() != 1) std::_Exit(3);
        const RenderBuffers wall = buildRenderShape(view, {}, diagnostics, mapped, walls[0]);
        if (wall.vertices.empty()) std::_Exit(4);
        if (!diagnostics.booleans().empty()) std::_Exit(5);
        // A notch takes about 16 triangles: the whole wall stays near a thousand.
        std::_Exit(wall.indices.size() / 3 < 2000 ? 0 : 6);
      },
      ::testing::ExitedWithCode(0), "");
}

// Each link of a chain of notches adds to its solid, and each side of a link's boundary is a plane
// of its region cut, so that the chain's cost grows with the square of its length times the sides:
// past the tree's work bound its last links are refused as too large (the wall keeps the notches
// cut before), however cheap one region cut is. Boundaries of 48 sides, chains within the bound on
// nesting.
TEST(BooleanResult, ChainOfRegionCutsPastTheWorkBoundIsRefused) {
  World w;
  FakeModel& m = w.model;
  constexpr int kLinks = 50;
  InstanceRef solid = block(m, 0, 0, 0, 2 * kLinks, 0.3, 4);
  for (int i = 0; i < kLinks; ++i) {
    const double x = 2.0 * i - kLinks + 1;
    std::vector<Value> corners;
    for (int k = 0; k <= 48; ++k)
      corners.push_back(ref(m.point2(x + 0.5 * std::cos(k * M_PI / 24), 0.5 * std::sin(k * M_PI / 24))));
    const InstanceRef plane = m.add("IfcPlane", {{"Position", ref(m.placement(m.point(x, 0, 3.5), m.dir(0.01, 0.01, 1)))}});
    solid = clip(m, solid, m.add("IfcPolygonalBoundedHalfSpace", {{"BaseSurface", ref(plane)}, {"AgreementFlag", logical(false)},
                                                                  {"Position", ref(m.origin())},
                                                                  {"PolygonalBoundary", ref(m.add("IfcPolyline", {{"Points", list(corners)}}))}}));
  }
  BuildContext ctx = w.context();
  const Mesh mesh = ctx.buildItem(solid);
  EXPECT_TRUE(isClosed(mesh));
  std::size_t refused = 0;
  for (const auto& [key, n] : w.diagnostics.booleans()) {
    EXPECT_NE(key.find("too large"), std::string::npos) << key;
    refused += n;
  }
  EXPECT_GT(refused, 0u);
  EXPECT_LT(refused, static_cast<std::size_t>(kLinks) - 5);
}

InstanceRef product(FakeModel& m, const char* entity, InstanceRef item) {
  const InstanceRef rep = m.add("IfcShapeRepresentation", {{"RepresentationIdentifier", text("Body")}, {"Items", refs({item})}});
  const InstanceRef shape = m.add("IfcProductDefinitionShape", {{"Representations", refs({rep})}});
  const InstanceRef local = m.add("IfcLocalPlacement", {{"RelativePlacement", ref(m.origin())}});
  return m.add(entity, {{"ObjectPlacement", ref(local)}, {"Representation", ref(shape)}});
}

TEST(Openings, WallIsCutAndItsDoorIsNot) {
  World w;
  FakeModel& m = w.model;
  // Wall 10 x 0.3 x 3 centred on y = 0; a door opening 1 x 1 x 2 and a window opening made of two
  // overlapping items; the door fills the first opening and overlaps it.
  const InstanceRef wall = product(m, "IfcWall", block(m, 5, 0, 0, 10, 0.3, 3));
  const InstanceRef door_opening = product(m, "IfcOpeningElement", block(m, 2, 0, 0, 1, 1, 2));
  const InstanceRef window_items[] = {block(m, 6, 0, 1, 1, 1, 1), block(m, 6.25, 0, 1.25, 1, 1, 1)};
  const InstanceRef window_rep = m.add("IfcShapeRepresentation", {{"RepresentationIdentifier", text("Body")}, {"Items", refs({window_items[0], window_items[1]})}});
  const InstanceRef window_opening = m.add("IfcOpeningElement", {{"ObjectPlacement", ref(m.add("IfcLocalPlacement", {{"RelativePlacement", ref(m.origin())}}))},
                                                                 {"Representation", ref(m.add("IfcProductDefinitionShape", {{"Representations", refs({window_rep})}}))}});
  const InstanceRef door = product(m, "IfcDoor", block(m, 2, 0, 0, 0.9, 0.1, 2));
  m.add("IfcRelVoidsElement", {{"RelatingBuildingElement", ref(wall)}, {"RelatedOpeningElement", ref(door_opening)}});
  m.add("IfcRelVoidsElement", {{"RelatingBuildingElement", ref(wall)}, {"RelatedOpeningElement", ref(window_opening)}});
  m.add("IfcRelFillsElement", {{"RelatingOpeningElement", ref(door_opening)}, {"RelatedBuildingElement", ref(door)}});

  BuildContext ctx = w.context();
  const Mesh cut = productShape(ctx, wall);
  EXPECT_TRUE(isClosed(cut));
  const double window = (1 * 1 + 1 * 1 - 0.75 * 0.75) * 0.3;
  EXPECT_NEAR(signedVolume(weldMesh(cut, 0.0)), 9 - 2 * 0.3 - window, 1e-9);
  const Mesh door_shape = productShape(ctx, door);
  EXPECT_NEAR(signedVolume(weldMesh(door_shape, 0.0)), 0.9 * 0.1 * 2, 1e-9);
  EXPECT_TRUE(w.diagnostics.booleans().empty());
}

// A host minus a copy of its own body, shifted by the opening's placement (relative to the host's):
// faces of the two run through each other's planes, some coincide.
struct ShiftedCopy {
  const char* name;
  Vec3 shift;
  double volume;  // what stays of the 10 x 0.3 x 3 wall
  bool window = false;  // a window opening through the wall, inside the copy's reach, cuts too
};

TEST(Openings, HostMinusAShiftedCopyOfItself) {
  const ShiftedCopy copies[] = {
      {"shifted along the wall, across and up", {2, -0.15, 0.9}, 0.3 * 3 * 10 - 8 * 0.15 * 2.1},
      {"shifted along the wall only: coincident sides, top and bottom", {2, 0, 0}, 0.3 * 3 * 2},
      {"shifted up only: coincident ends and sides", {0, 0, 1}, 0.3 * 1 * 10},
      {"shifted across by the full thickness: touching, nothing removed", {0, 0.3, 0}, 0.3 * 3 * 10},
      {"shifted along, across and up, with a window opening", {2, -0.15, 0.9}, 0.3 * 3 * 10 - 8 * 0.15 * 2.1 - 1.2 * 1.2 * 0.15, true},
      {"shifted along the wall only, with a window opening: its faces flush with the wall's", {2, 0, 0}, 0.3 * 3 * 2, true},
  };
  for (const ShiftedCopy& c : copies) {
    SCOPED_TRACE(c.name);
    World w;
    FakeModel& m = w.model;
    const InstanceRef body = block(m, 5, 0, 0, 10, 0.3, 3);
    const InstanceRef wall = product(m, "IfcWall", body);
    const InstanceRef rep = m.add("IfcShapeRepresentation", {{"RepresentationIdentifier", text("Body")}, {"Items", refs({body})}});
    const InstanceRef host_place = m.attribute(wall, "ObjectPlacement").ref;
    const InstanceRef place = m.add("IfcLocalPlacement", {{"PlacementRelTo", ref(host_place)},
                                                          {"RelativePlacement", ref(m.placement(m.point(c.shift.x, c.shift.y, c.shift.z)))}});
    const InstanceRef opening = m.add("IfcOpeningElement", {{"ObjectPlacement", ref(place)},
                                                            {"Representation", ref(m.add("IfcProductDefinitionShape", {{"Representations", refs({rep})}}))}});
    m.add("IfcRelVoidsElement", {{"RelatingBuildingElement", ref(wall)}, {"RelatedOpeningElement", ref(opening)}});
    if (c.window) {
      const InstanceRef window = product(m, "IfcOpeningElement", block(m, 6, 0, 1.5, 1.2, 0.3, 1.2));
      m.add("IfcRelVoidsElement", {{"RelatingBuildingElement", ref(wall)}, {"RelatedOpeningElement", ref(window)}});
    }
    BuildContext ctx = w.context();
    const Mesh cut = productShape(ctx, wall);
    std::size_t refused = 0;
    for (const auto& [key, n] : w.diagnostics.booleans()) refused += n;
    EXPECT_TRUE(isClosed(cut) || refused > 0);
    if (refused == 0) {
      EXPECT_NEAR(signedVolume(weldMesh(cut, 0.0)), c.volume, 1e-9);
    }
    EXPECT_EQ(refused, 0u);
  }
}

double surfaceArea(const Mesh& m) {
  double area = 0.0;
  for (std::size_t t = 0; t < m.triangleCount(); ++t) {
    const Vec3& a = m.vertices[m.indices[3 * t]];
    area += 0.5 * length(cross(m.vertices[m.indices[3 * t + 1]] - a, m.vertices[m.indices[3 * t + 2]] - a));
  }
  return area;
}

// Operands that are no sound solid as one mesh, from hand-written files (metres; walls 4 x 0.3 x 3).
struct OperandCase {
  const char* name;     // what makes the case hard
  const char* fixture;  // in tests/fixtures
  const char* product;  // the product's Name
  bool closed;          // the host was closed, so must the result be
  double measure;       // volume when closed, else surface area
  double height = 3.0;
  double area = 0.0;  // of a closed result, when checked: a sheet left in a hole keeps the volume
};

const OperandCase kOperandCases[] = {
    {"opening of two extrusions back to back, the outer one larger", "geometry_opening_back_to_back.ifc", "Wall", true,
     3.6 - 1.2 * 1.4 * 0.15 - 1.0 * 1.2 * 0.15},
    {"host of two layers sharing a face, opening of two items back to back", "geometry_opening_back_to_back.ifc",
     "Layered wall", true, 3.6 - 1.0 * 1.2 * 0.15 - 1.2 * 1.4 * 0.15},
    {"faceted brep host without its top face: holes in both sides, no caps", "geometry_open_host.ifc", "Wall", false,
     2 * 4 * 3 + 2 * 0.3 * 3 + 4 * 0.3 - 2 * 1.0 * 1.2},
    {"tool shell of two interpenetrating boxes", "geometry_self_intersecting_tool.ifc", "Wall", true,
     3.6 - (1.2 * 1.0 + 1.2 * 1.0 - 0.4 * 0.5) * 0.3},
    // A real export's figures (50.5333 x 0.302 x 3.6576 wall): an opening whose body is the wall's
    // own, shifted by its placement to half the thickness at the windows' sill, and five windows
    // whose sides lie 1e-13 off the wall's. Rounding the exact cut to doubles split three edges.
    {"host minus a shifted copy of itself and its windows", "geometry_host_minus_shifted_copy.ifc", "Wall", true,
     50.5333 * 0.302 * 3.6576 - (50.5333 - 9.017775) * 0.151 * (3.6576 - 0.915) - 2 * 1.2 * 1.5 * 0.302 - 3 * 1.2 * 1.5 * 0.151,
     3.6576},
    // A real export's figures: 8.24 x 0.12 x 3.4 wall under a slope; its triangular opening, sides
    // flush with the wall's, long side on the slope, leaves an L of 3.52 x 3.4 and 4.72 x 0.25.
    {"triangular opening on a sloped clip, flush with the wall's faces", "geometry_triangular_notch.ifc", "Wall", true,
     (3.52 * 3.4 + 4.72 * 0.25) * 0.12, 3.4, 2 * (3.52 * 3.4 + 4.72 * 0.25) + 2 * (8.24 + 3.4) * 0.12},
};

class OperandCaseTest : public ::testing::TestWithParam<OperandCase> {};

TEST_P(OperandCaseTest, CutIsMadeAndSound) {
  const OperandCase& c = GetParam();
  SCOPED_TRACE(c.name);
  const auto schema = schema::loadSchema(IFC2VEXL_BIN_DIR "/ifcengine/schemas/IFC4_ADD2.exp");
  const auto model = access::Model::open(std::string(IFC2VEXL_SOURCE_DIR "/tests/fixtures/") + c.fixture, schema);
  ASSERT_TRUE(model);
  const AccessModelView view(*model);
  Diagnostics diagnostics;
  MappedShapeCache mapped;
  BuildContext ctx(view, {}, diagnostics, mapped);
  InstanceRef wall;
  for (InstanceRef w : view.instancesOf("IfcWall"))
    if (ctx.text(w, "Name") == c.product) wall = w;
  ASSERT_TRUE(wall);
  const Mesh mesh = productShape(ctx, wall);
  EXPECT_TRUE(diagnostics.booleans().empty());
  EXPECT_EQ(isClosed(mesh), c.closed);
  if (c.closed) EXPECT_NEAR(signedVolume(weldMesh(mesh, 0.0)), c.measure, 1e-6);
  else EXPECT_NEAR(surfaceArea(mesh), c.measure, 1e-6);
  if (c.area > 0.0) {
    EXPECT_NEAR(surfaceArea(mesh), c.area, 1e-6);
  }
  const Box3 box = boundingBox(mesh);
  EXPECT_NEAR(box.size().z, c.height, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OperandCaseTest, ::testing::ValuesIn(kOperandCases));

}  // namespace
}  // namespace ifcengine::geometry
