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
  std::size_t refused = 0;
  for (const auto& [key, n] : w.diagnostics.booleans()) refused += n;
  EXPECT_EQ(refused, c.refused);
}

INSTANTIATE_TEST_SUITE_P(Table, BooleanCase, ::testing::Range<std::size_t>(0, cases().size()));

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
// polygonally bounded half-spaces, each result the next one's first operand. Every corefinement is
// small; the chain as a whole would run for seconds (minutes in instrumented builds). The tree's
// work bound refuses its last operations as too large: the wall keeps the notches cut before.
// Runs in its own process with an alarm, so that a hang fails the case instead of the run.
TEST(BooleanResultDeathTest, LongChainOfHalfSpacesIsBoundedAsAWhole) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(120);  // about 1 s in a release build, 25 s with the sanitizers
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
        const auto refused = diagnostics.booleans();
        const auto too_large = refused.find("IfcBooleanClippingResult: too large");
        // Some but not all of the 60 refused, and for no other reason.
        if (refused.size() != 1 || too_large == refused.end()) std::_Exit(5);
        std::_Exit(too_large->second > 0 && too_large->second < 50 ? 0 : 6);
      },
      ::testing::ExitedWithCode(0), "");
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
  const Box3 box = boundingBox(mesh);
  EXPECT_NEAR(box.size().z, 3.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OperandCaseTest, ::testing::ValuesIn(kOperandCases));

}  // namespace
}  // namespace ifcengine::geometry
