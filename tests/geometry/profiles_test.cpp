// Profiles with rounded corners checked by area and outline: the area of the drawn outline
// against the exact area of the section with its arcs replaced by the chords that the chord rule
// asks for, and every loop a simple polygon. Each case runs again under a rotated and shifted
// Position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "ifcengine/access/model.h"
#include "ifcengine/geometry/access_view.h"
#include "ifcengine/geometry/profiles.h"
#include "ifcengine/mesh/mesh_ops.h"
#include "ifcengine/schema/schema.h"
#include "tests/geometry/fake_model.h"

namespace ifcengine::geometry {
namespace {

using namespace testing;
constexpr double kPi = std::numbers::pi;
constexpr double kCornerArea = 1.0 - kPi / 4;  // square minus quarter disc, per unit radius squared

// An arc of radius r over a quarter turn.
struct Arc {
  double r;
  int count;
};

struct Case {
  const char* name;  // what makes the case hard
  const char* entity;
  std::vector<std::pair<std::string, double>> attributes;
  double sharp_area;            // the section with sharp corners
  std::vector<Arc> fillets;     // material added (re-entrant corners, a hole's rounded corners)
  std::vector<Arc> roundings;   // material removed (convex corners)
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table{
      {"I: web fillets and flange edge radii on one flange face", "IfcIShapeProfileDef",
       {{"OverallWidth", 0.3}, {"OverallDepth", 0.6}, {"WebThickness", 0.02}, {"FlangeThickness", 0.03},
        {"FilletRadius", 0.05}, {"FlangeEdgeRadius", 0.01}},
       2 * 0.3 * 0.03 + 0.02 * 0.54, {{0.05, 4}}, {{0.01, 4}}},
      {"I: fillet only (IFC2X3 has no edge radius)", "IfcIShapeProfileDef",
       {{"OverallWidth", 0.3}, {"OverallDepth", 0.6}, {"WebThickness", 0.02}, {"FlangeThickness", 0.03},
        {"FilletRadius", 0.05}},
       2 * 0.3 * 0.03 + 0.02 * 0.54, {{0.05, 4}}, {}},
      {"I: fillet wider than the flange overhang is reduced to fit it", "IfcIShapeProfileDef",
       {{"OverallWidth", 0.3}, {"OverallDepth", 0.6}, {"WebThickness", 0.02}, {"FlangeThickness", 0.03},
        {"FilletRadius", 0.2}},
       2 * 0.3 * 0.03 + 0.02 * 0.54, {{0.14, 4}}, {}},
      {"I: edge radius and fillet sharing the flange face, together too big", "IfcIShapeProfileDef",
       {{"OverallWidth", 0.3}, {"OverallDepth", 0.6}, {"WebThickness", 0.02}, {"FlangeThickness", 0.03},
        {"FilletRadius", 0.13}, {"FlangeEdgeRadius", 0.03}},
       2 * 0.3 * 0.03 + 0.02 * 0.54, {{0.13 * 0.14 / 0.16, 4}}, {{0.03 * 0.14 / 0.16, 4}}},
      {"asymmetric I, IFC4 names: four different radii", "IfcAsymmetricIShapeProfileDef",
       {{"BottomFlangeWidth", 0.3}, {"OverallDepth", 0.5}, {"WebThickness", 0.015}, {"BottomFlangeThickness", 0.03},
        {"BottomFlangeFilletRadius", 0.04}, {"TopFlangeWidth", 0.2}, {"TopFlangeThickness", 0.02},
        {"TopFlangeFilletRadius", 0.02}, {"BottomFlangeEdgeRadius", 0.01}, {"TopFlangeEdgeRadius", 0.005}},
       0.3 * 0.03 + 0.2 * 0.02 + 0.015 * 0.45, {{0.04, 2}, {0.02, 2}}, {{0.01, 2}, {0.005, 2}}},
      {"asymmetric I, IFC2X3 names: bottom fillet inherited as FilletRadius", "IfcAsymmetricIShapeProfileDef",
       {{"OverallWidth", 0.3}, {"OverallDepth", 0.5}, {"WebThickness", 0.015}, {"FlangeThickness", 0.03},
        {"FilletRadius", 0.04}, {"TopFlangeWidth", 0.2}, {"TopFlangeThickness", 0.02}, {"TopFlangeFilletRadius", 0.02}},
       0.3 * 0.03 + 0.2 * 0.02 + 0.015 * 0.45, {{0.04, 2}, {0.02, 2}}, {}},
      {"L: root fillet and toe radii on unequal legs", "IfcLShapeProfileDef",
       {{"Depth", 0.2}, {"Width", 0.15}, {"Thickness", 0.02}, {"FilletRadius", 0.03}, {"EdgeRadius", 0.01}},
       0.15 * 0.02 + 0.02 * 0.18, {{0.03, 1}}, {{0.01, 2}}},
      {"L: fillet beyond both legs is reduced to the shorter", "IfcLShapeProfileDef",
       {{"Depth", 0.2}, {"Width", 0.15}, {"Thickness", 0.02}, {"FilletRadius", 1.0}},
       0.15 * 0.02 + 0.02 * 0.18, {{0.13, 1}}, {}},
      {"T: fillets, flange edge radii and web end radii", "IfcTShapeProfileDef",
       {{"Depth", 0.3}, {"FlangeWidth", 0.25}, {"WebThickness", 0.02}, {"FlangeThickness", 0.03},
        {"FilletRadius", 0.04}, {"FlangeEdgeRadius", 0.01}, {"WebEdgeRadius", 0.005}},
       0.25 * 0.03 + 0.02 * 0.27, {{0.04, 2}}, {{0.01, 2}, {0.005, 2}}},
      {"T: web end radii that meet across the web end", "IfcTShapeProfileDef",
       {{"Depth", 0.3}, {"FlangeWidth", 0.25}, {"WebThickness", 0.02}, {"FlangeThickness", 0.03},
        {"WebEdgeRadius", 0.01}},
       0.25 * 0.03 + 0.02 * 0.27, {}, {{0.01, 2}}},
      {"U: fillets and flange toe radii", "IfcUShapeProfileDef",
       {{"Depth", 0.3}, {"FlangeWidth", 0.1}, {"WebThickness", 0.02}, {"FlangeThickness", 0.03},
        {"FilletRadius", 0.04}, {"EdgeRadius", 0.01}},
       2 * 0.1 * 0.03 + 0.02 * 0.24, {{0.04, 2}}, {{0.01, 2}}},
      {"C with lips: inner bends r, outer bends r + wall", "IfcCShapeProfileDef",
       {{"Depth", 0.2}, {"Width", 0.08}, {"WallThickness", 0.003}, {"Girth", 0.02}, {"InternalFilletRadius", 0.004}},
       0.2 * 0.08 - 0.194 * 0.074 - 0.003 * 0.16, {{0.004, 4}}, {{0.007, 4}}},
      {"C without lips (girth within the wall): two bends", "IfcCShapeProfileDef",
       {{"Depth", 0.2}, {"Width", 0.08}, {"WallThickness", 0.003}, {"Girth", 0.002}, {"InternalFilletRadius", 0.004}},
       0.2 * 0.08 - 0.194 * 0.077, {{0.004, 2}}, {{0.007, 2}}},
      {"Z: fillets and toe radii, point-symmetric", "IfcZShapeProfileDef",
       {{"Depth", 0.3}, {"FlangeWidth", 0.1}, {"WebThickness", 0.02}, {"FlangeThickness", 0.03},
        {"FilletRadius", 0.03}, {"EdgeRadius", 0.01}},
       2 * 0.1 * 0.03 + 0.02 * 0.24, {{0.03, 2}}, {{0.01, 2}}},
      {"rounded rectangle", "IfcRoundedRectangleProfileDef",
       {{"XDim", 0.4}, {"YDim", 0.2}, {"RoundingRadius", 0.05}}, 0.4 * 0.2, {}, {{0.05, 4}}},
      {"hollow rectangle: outer and inner radii (the hole's rounding adds material)", "IfcRectangleHollowProfileDef",
       {{"XDim", 0.3}, {"YDim", 0.2}, {"WallThickness", 0.01}, {"OuterFilletRadius", 0.02}, {"InnerFilletRadius", 0.01}},
       0.3 * 0.2 - 0.28 * 0.18, {{0.01, 4}}, {{0.02, 4}}},
  };
  return table;
}

InstanceRef makeProfile(FakeModel& m, const Case& k, bool moved) {
  std::vector<std::pair<std::string, Value>> attrs;
  const InstanceRef axis = m.add("IfcDirection", {{"DirectionRatios", nums({0.6, 0.8})}});
  attrs.push_back({"Position", ref(m.add("IfcAxis2Placement2D", {{"Location", ref(m.point2(moved ? 3 : 0, moved ? -7 : 0))},
                                                                  {"RefDirection", moved ? ref(axis) : Value{}}}))});
  for (const auto& [name, v] : k.attributes) attrs.push_back({name, num(v)});
  return m.add(k.entity, attrs);
}

// Segments a (a0 -> a1) and b (b0 -> b1) cross or touch; collinear ones only when they overlap.
bool segmentsMeet(Vec3 a0, Vec3 a1, Vec3 b0, Vec3 b1) {
  auto side = [](Vec3 p, Vec3 q, Vec3 r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
  const double d1 = side(b0, b1, a0), d2 = side(b0, b1, a1), d3 = side(a0, a1, b0), d4 = side(a0, a1, b1);
  const double scale = 1e-12 * dot(a1 - a0, a1 - a0) + 1e-30;
  if (std::abs(d1) <= scale && std::abs(d2) <= scale && std::abs(d3) <= scale && std::abs(d4) <= scale) {
    const Vec3 d = a1 - a0;
    const double t0 = dot(b0 - a0, d) / dot(d, d), t1 = dot(b1 - a0, d) / dot(d, d);
    return std::max(t0, t1) >= 0 && std::min(t0, t1) <= 1;
  }
  return d1 * d2 <= 0 && d3 * d4 <= 0;
}

// No repeated point and no two edges that meet except neighbours at their shared point.
void expectSimple(const Polyline& l) {
  const std::size_t n = l.points.size();
  ASSERT_GE(n, 3u);
  ASSERT_EQ(l.groups.size(), n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      ASSERT_GT(length(l.points[i] - l.points[j]), 1e-12) << "repeated point " << i << " " << j;
      if (j == i + 1 || (i == 0 && j == n - 1)) continue;
      ASSERT_FALSE(segmentsMeet(l.points[i], l.points[(i + 1) % n], l.points[j], l.points[(j + 1) % n]))
          << "edges " << i << " and " << j << " meet";
    }
}

// The area a quarter arc adds (fillet) or removes (rounding) against the sharp corner, as drawn:
// the chords of the arc in n pieces leave out n circular segments of angle π/2n, so the material
// on the far side of the arc from its centre grows by them.
double cornerArea(const BuildContext& ctx, const Arc& a) {
  const int n = ctx.arcSegments(a.r, kPi / 2);
  const double phi = kPi / 2 / n;
  return a.count * a.r * a.r * (kCornerArea + n * (phi - std::sin(phi)) / 2);
}

class RoundedProfile : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RoundedProfile, AreaWithinTheChordRuleAndSimpleOutline) {
  const Case& k = cases()[GetParam()];
  SCOPED_TRACE(k.name);
  for (bool moved : {false, true}) {
    Fixture f;
    const InstanceRef profile = makeProfile(f.model, k, moved);
    BuildContext ctx = f.context();
    const Profile p = readProfile(ctx, profile);
    ASSERT_FALSE(p.loops.empty());
    double area = 0.0;
    for (const auto& loop : p.loops) {
      expectSimple(loop.line);
      EXPECT_EQ(signedArea(loop.line) < 0, loop.hole);
      area += signedArea(loop.line);
    }
    double expected = k.sharp_area;
    for (const Arc& a : k.fillets) expected += cornerArea(ctx, a);
    for (const Arc& a : k.roundings) expected -= cornerArea(ctx, a);
    EXPECT_NEAR(area, expected, 1e-9 * expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RoundedProfile, ::testing::Range<std::size_t>(0, cases().size()));

TEST(RoundedProfile, ArcsFollowTheChordRule) {
  // A 0.3 m fillet over a quarter turn: as many segments as the chord rule asks, each its own
  // point on the arc; the curved part is one group, the straight edges one group each.
  Fixture f;
  const InstanceRef l = f.model.add("IfcLShapeProfileDef", {{"Depth", num(2)}, {"Width", num(2)}, {"Thickness", num(0.5)},
                                                            {"FilletRadius", num(0.3)}});
  BuildContext ctx = f.context();
  const Profile p = readProfile(ctx, l);
  ASSERT_EQ(p.loops.size(), 1u);
  const Polyline& line = p.loops[0].line;
  const int segments = ctx.arcSegments(0.3, kPi / 2);
  EXPECT_EQ(line.points.size(), 6u + segments);
  const Vec3 centre{-1 + 0.5 + 0.3, -1 + 0.5 + 0.3, 0};
  int on_arc = 0;
  for (const Vec3& q : line.points) on_arc += std::abs(length(q - centre) - 0.3) < 1e-12;
  EXPECT_EQ(on_arc, segments + 1);
  std::vector<std::uint32_t> groups = line.groups;
  std::sort(groups.begin(), groups.end());
  EXPECT_EQ(std::unique(groups.begin(), groups.end()) - groups.begin(), 7);  // six straight edges and the arc
}

TEST(RoundedProfile, NegativeRadiusIsMalformed) {
  for (const char* radius : {"FilletRadius", "FlangeEdgeRadius"}) {
    Fixture f;
    const InstanceRef i = f.model.add("IfcIShapeProfileDef", {{"OverallWidth", num(0.3)}, {"OverallDepth", num(0.6)},
                                                              {"WebThickness", num(0.02)}, {"FlangeThickness", num(0.03)},
                                                              {radius, num(-0.01)}});
    BuildContext ctx = f.context();
    EXPECT_THROW(readProfile(ctx, i), BuildError) << radius;
  }
}

TEST(RoundedProfile, SteelSectionsOfARealModelAreClosedWithTheirFilletedVolume) {
  // Extrusions of a T (mirrored through a derived profile), an L and an I with web fillets, and a
  // hollow square without radii, in inches; told apart by their depth and profile.
  auto s = schema::loadSchema(IFC2VEXL_BIN_DIR "/ifcengine/schemas/IFC4_ADD2.exp");
  ASSERT_TRUE(s);
  auto model = access::Model::open(IFC2VEXL_SHARED_DIR "/ifc/xbg_MirroredProfileDef_IFC4.ifc", s);
  ASSERT_TRUE(model);
  AccessModelView view(*model);
  Diagnostics diagnostics;
  MappedShapeCache mapped;
  BuildContext ctx(view, GeometrySettings{}, diagnostics, mapped);
  const struct {
    double depth;
    const char* profile;
    double sharp_area;
    Arc fillets;
  } table[] = {
      {13.0, "IfcDerivedProfileDef", 7.125 * 0.625 + 0.375 * 7.5, {0.6875, 2}},     // WT8x25
      {6.0, "IfcDerivedProfileDef", 4 * 0.5 + 0.5 * 5.5, {0.1875, 1}},             // L6x4x1/2
      {7.625, "IfcIShapeProfileDef", 2 * 5.25 * 0.3125 + 0.25 * 7.5, {0.5, 4}},     // W8x18, two solids
      {6.625, "IfcRectangleHollowProfileDef", 36 - 5.25 * 5.25, {0.0, 0}},         // HSS6x6x.375
  };
  int matched = 0;
  for (InstanceRef solid : view.instancesOf("IfcExtrudedAreaSolid")) {
    const double depth = view.attribute(solid, "Depth").number();
    for (const auto& k : table) {
      if (depth != k.depth || view.entityName(view.attribute(solid, "SweptArea").ref) != k.profile) continue;
      SCOPED_TRACE(depth);
      ++matched;
      const Mesh mesh = ctx.buildItem(solid);
      EXPECT_TRUE(isClosed(mesh));
      const double area = k.sharp_area + (k.fillets.count ? cornerArea(ctx, k.fillets) : 0.0);
      EXPECT_NEAR(signedVolume(mesh), area * depth, 1e-9 * area * depth);
    }
  }
  EXPECT_EQ(matched, 5);
  EXPECT_TRUE(diagnostics.failed().empty());
}

}  // namespace
}  // namespace ifcengine::geometry
