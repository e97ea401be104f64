// Alignments: segments against exact values (line, arcs, a clothoid against its Fresnel
// integrals, every transition type's end heading, parabolic and circular vertical arcs), the
// segments of the real models meeting where the files say the next one starts, placements along
// an alignment, sectioned solids by volume, and bad input refused per item in bounded time.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cmath>
#include <limits>
#include <numbers>

#include "ifcengine/access/model.h"
#include "ifcengine/geometry/access_view.h"
#include "ifcengine/geometry/alignment.h"
#include "ifcengine/geometry/placement.h"
#include "ifcengine/geometry/product_shape.h"
#include "ifcengine/mesh/mesh_ops.h"
#include "ifcengine/schema/schema.h"
#include "tests/geometry/fake_model.h"

namespace ifcengine::geometry {
namespace {

using namespace testing;
constexpr double kPi = std::numbers::pi;
using Kind = HorizontalSegment::Kind;

// Fresnel integrals C(t) = ∫cos(πu²/2), S(t) = ∫sin(πu²/2) from 0 to t, by their power series.
void fresnel(double t, double& c, double& s) {
  c = s = 0;
  const double a = kPi / 2;
  double term_c = t, term_s = a * t * t * t;  // (-1)^n a^{2n} t^{4n+1} / (2n)!, a^{2n+1} t^{4n+3} / (2n+1)!
  for (int n = 0; n < 40; ++n) {
    c += term_c / (4 * n + 1);
    s += term_s / (4 * n + 3);
    term_c *= -a * a * t * t * t * t / ((2 * n + 1) * (2 * n + 2));
    term_s *= -a * a * t * t * t * t / ((2 * n + 2) * (2 * n + 3));
  }
}

TEST(AlignmentSegments, HorizontalSegmentsMatchExactValues) {
  const double r = 10;
  const struct {
    const char* what;
    HorizontalSegment h;
    double s, x, y, heading;
  } table[] = {
      {"line at 30 degrees", {Kind::kLine, {}, 1, 2, kPi / 6, 5, 0, 0}, 4, 1 + 4 * std::cos(kPi / 6), 2 + 2, kPi / 6},
      {"quarter arc to the left", {Kind::kArc, {}, 0, 0, 0, r * kPi / 2, 1 / r, 1 / r}, r * kPi / 2, r, r, kPi / 2},
      {"quarter arc to the right", {Kind::kArc, {}, 0, 0, 0, r * kPi / 2, -1 / r, -1 / r}, r * kPi / 2, r, -r, -kPi / 2},
      {"half arc heading north", {Kind::kArc, {}, 5, 5, kPi / 2, r * kPi, 1 / r, 1 / r}, r * kPi, 5 - 2 * r, 5, kPi * 1.5},
  };
  for (const auto& k : table) {
    SCOPED_TRACE(k.what);
    const PlanPoint p = evaluateHorizontal(k.h, k.s);
    EXPECT_NEAR(p.x, k.x, 1e-12);
    EXPECT_NEAR(p.y, k.y, 1e-12);
    EXPECT_NEAR(p.heading, k.heading, 1e-12);
  }
}

TEST(AlignmentSegments, ClothoidFollowsFresnelIntegrals) {
  // From straight to radius R over L: κ = s / A² with A² = R L; x = A√π C(s / A√π), y = A√π S(s / A√π).
  const double R = 30, L = 40, A = std::sqrt(R * L), scale = A * std::sqrt(kPi);
  HorizontalSegment h{Kind::kTransition, TransitionType::kClothoid, 0, 0, 0, L, 0, 1 / R};
  for (double s : {0.0, 7.5, 20.0, 33.3, 40.0}) {
    double c, sn;
    fresnel(s / scale, c, sn);
    const PlanPoint p = evaluateHorizontal(h, s);
    EXPECT_NEAR(p.x, scale * c, 1e-10) << s;
    EXPECT_NEAR(p.y, scale * sn, 1e-10) << s;
    EXPECT_NEAR(p.heading, s * s / (2 * A * A), 1e-12) << s;
  }
  // Mirrored to the right and turned and moved: the same curve under a rigid motion.
  HorizontalSegment m{Kind::kTransition, TransitionType::kClothoid, 3, -4, 1.0, L, 0, -1 / R};
  double c, sn;
  fresnel(L / scale, c, sn);
  const PlanPoint p = evaluateHorizontal(m, L);
  EXPECT_NEAR(p.x, 3 + scale * (c * std::cos(1.0) + sn * std::sin(1.0)), 1e-10);
  EXPECT_NEAR(p.y, -4 + scale * (c * std::sin(1.0) - sn * std::cos(1.0)), 1e-10);
}

TEST(AlignmentSegments, TransitionsReachTheirEndCurvature) {
  // Every ramp turns by the mean curvature times the length and meets the end radii with the
  // curvature given there (checked by a central difference of the heading).
  const double L = 50, k0 = 1 / 200.0, k1 = -1 / 80.0;
  for (TransitionType type : {TransitionType::kClothoid, TransitionType::kBiquadraticParabola, TransitionType::kBloss,
                              TransitionType::kCosine, TransitionType::kSine}) {
    SCOPED_TRACE(static_cast<int>(type));
    const HorizontalSegment h{Kind::kTransition, type, 0, 0, 0.3, L, k0, k1};
    EXPECT_NEAR(evaluateHorizontal(h, L).heading, 0.3 + (k0 + k1) / 2 * L, 1e-12);
    const double e = 1e-4;
    EXPECT_NEAR((evaluateHorizontal(h, e).heading - evaluateHorizontal(h, -e).heading) / (2 * e), k0, 1e-6);
    EXPECT_NEAR((evaluateHorizontal(h, L + e).heading - evaluateHorizontal(h, L - e).heading) / (2 * e), k1, 1e-6);
  }
  // The cubic parabola keeps its arc length and stays within millimetres of the clothoid on a
  // gentle transition (its abscissa, not its arc, grows linearly with curvature).
  const HorizontalSegment cubic{Kind::kTransition, TransitionType::kCubicParabola, 0, 0, 0, L, 0, 1 / 500.0};
  const HorizontalSegment clothoid{Kind::kTransition, TransitionType::kClothoid, 0, 0, 0, L, 0, 1 / 500.0};
  const PlanPoint a = evaluateHorizontal(cubic, L), b = evaluateHorizontal(clothoid, L);
  EXPECT_NEAR(a.x, b.x, 2e-3);
  EXPECT_NEAR(a.y, b.y, 2e-3);
}

TEST(AlignmentSegments, VerticalArcsMatchExactValues) {
  // Crest parabola of the real model (#53, constant 400): its end meets the next segment's start.
  const VerticalSegment crest{VerticalSegment::Kind::kParabola, -19.06025, 38.1205, 125.90594268398432, 0.041660383049314, -400.00037880612};
  double g = 0;
  EXPECT_NEAR(evaluateVertical(crest, -19.06025 + 38.1205, &g), 125.67759338592234, 1e-9);
  EXPECT_NEAR(g, -0.053640776699031577, 1e-9);
  // Sag circle of radius 100 from gradient -0.2: every point at the radius from one centre, the
  // gradient at the start as given, and level above the centre.
  const double r = 100, g0 = -0.2, n = std::sqrt(1 + g0 * g0);
  const VerticalSegment sag{VerticalSegment::Kind::kArc, 10, 40, 5, g0, r};
  const double cu = 10 + r * -g0 / n, ch = 5 + r / n;
  for (double st : {10.0, 20.0, 30.0, 50.0}) EXPECT_NEAR(std::hypot(st - cu, evaluateVertical(sag, st) - ch), r, 1e-9);
  evaluateVertical(sag, 10, &g);
  EXPECT_NEAR(g, g0, 1e-12);
  evaluateVertical(sag, cu, &g);
  EXPECT_NEAR(g, 0, 1e-12);
}

TEST(AlignmentSegments, DistancesAlongTheCurveInSpaceMapToPlan) {
  // A gradient of 3 in 4 makes 10 along the curve 8 in plan; over a sag parabola the plan distance
  // of an arc length measured by Simpson's rule comes back.
  Alignment a;
  a.horizontal = {{Kind::kLine, {}, 0, 0, 0, 100, 0, 0}};
  a.vertical = {{VerticalSegment::Kind::kLine, 0, 100, 0, 0.75, 0}};
  EXPECT_NEAR(a.planDistance(10), 8, 1e-12);
  EXPECT_NEAR(a.planDistance(-5), -4, 1e-12);
  a.vertical = {{VerticalSegment::Kind::kLine, 0, 20, 0, -0.1, 0}, {VerticalSegment::Kind::kParabola, 20, 60, -2, -0.1, 150}};
  const double s = 55;
  double arc = 0;
  const int n = 20000;
  for (int i = 0; i <= n; ++i) {
    double g = 0;
    evaluateVertical(i * s / n < 20 ? a.vertical[0] : a.vertical[1], i * s / n, &g);
    arc += (i == 0 || i == n ? 1 : i % 2 ? 4 : 2) * std::sqrt(1 + g * g) * s / n / 3;
  }
  EXPECT_NEAR(a.planDistance(arc), s, 1e-6);
  EXPECT_NEAR(a.frame(a.planDistance(arc)).point.z, evaluateVertical(a.vertical[1], s), 1e-6);
}

// --- Real models ---

std::unique_ptr<access::Model> openCorpus(const std::string& name) {
  auto s = schema::loadSchema(IFC2VEXL_BIN_DIR "/ifcengine/schemas/IFC4X1.exp");
  return s ? access::Model::open(IFC2VEXL_SHARED_DIR "/ifc/" + name, s) : nullptr;
}

struct Corpus {
  std::unique_ptr<access::Model> model;
  std::unique_ptr<AccessModelView> view;
  Diagnostics diagnostics;
  MappedShapeCache mapped;
  std::unique_ptr<BuildContext> ctx;
  explicit Corpus(const std::string& name) : model(openCorpus(name)) {
    if (!model) return;
    view = std::make_unique<AccessModelView>(*model);
    ctx = std::make_unique<BuildContext>(*view, GeometrySettings{}, diagnostics, mapped);
  }
};

TEST(AlignmentCorpus, SegmentsEndWhereTheFileStartsTheNext) {
  // Each segment is evaluated from its own start; its end must meet the next one's stored start
  // (plan and heights, and the direction where a curve is involved), which checks lines, arcs,
  // clothoids and vertical parabolas on real data.
  for (const char* file : {"xbe_IFC4X1_linear-placement.ifc", "xbe_IFC4X1_Constructivity_sectioned-solid.ifc"}) {
    SCOPED_TRACE(file);
    Corpus c(file);
    ASSERT_TRUE(c.ctx);
    int joints = 0;
    for (InstanceRef curve : c.view->instancesOf("IfcAlignmentCurve")) {
      const Alignment a = readAlignment(*c.ctx, curve);
      const double scale = 1 / c.view->lengthUnitInMetres();  // tolerances in model units
      for (std::size_t i = 0; i + 1 < a.horizontal.size(); ++i, ++joints) {
        const HorizontalSegment &h = a.horizontal[i], &next = a.horizontal[i + 1];
        const PlanPoint end = evaluateHorizontal(h, h.length);
        EXPECT_NEAR(end.x, next.x, 0.005 * scale) << i;
        EXPECT_NEAR(end.y, next.y, 0.005 * scale) << i;
        // Two lines may meet at an angle; a curve meets its neighbours tangentially.
        if (h.kind != Kind::kLine || next.kind != Kind::kLine) {
          EXPECT_NEAR(std::remainder(end.heading - next.heading, 2 * kPi), 0.0, 1e-4) << i;
        }
      }
      for (std::size_t i = 0; i + 1 < a.vertical.size(); ++i, ++joints) {
        const VerticalSegment &v = a.vertical[i], &next = a.vertical[i + 1];
        double g = 0;
        EXPECT_NEAR(evaluateVertical(v, v.station + v.length, &g), next.height, 0.001 * scale) << i;
        if (v.kind != VerticalSegment::Kind::kLine || next.kind != VerticalSegment::Kind::kLine) {
          EXPECT_NEAR(g, next.gradient, 1e-6) << i;
        }
      }
    }
    EXPECT_GE(joints, 2);
    EXPECT_TRUE(c.diagnostics.failed().empty());
  }
}

TEST(AlignmentCorpus, LinearPlacementStandsBesideTheAlignment) {
  // The traffic sign of the model stores no CartesianPosition (nor does any other IFC4X1 model of
  // the corpus; the IFC4X3 ones store it but their layouts are newer entities, left out): placed at
  // DistanceAlong 0, 5 m to the right of alignment A1, whose first segment starts at
  // (-243.772, -3.0327) heading 5.0700850 rad, at the first vertical segment's height 126.23.
  Corpus c("xbe_IFC4X1_linear-placement.ifc");
  ASSERT_TRUE(c.ctx);
  InstanceRef sign;
  for (InstanceRef p : c.view->instancesOf("IfcBuildingElementProxy")) sign = p;
  ASSERT_TRUE(sign);
  const Transform t = productPlacement(*c.ctx, sign);
  const double heading = 5.0700850486755371094;
  const Vec3 right{std::sin(heading), -std::cos(heading), 0};
  EXPECT_NEAR(t.origin.x, -243.772 + 5 * right.x, 1e-6);
  EXPECT_NEAR(t.origin.y, -3.0327 + 5 * right.y, 1e-6);
  EXPECT_NEAR(t.origin.z, 126.23, 1e-6);
  EXPECT_NEAR(t.z.z, 1.0, 1e-12);
  EXPECT_NEAR(length(t.x), 1.0, 1e-12);
  EXPECT_TRUE(c.diagnostics.failed().empty());
}

TEST(AlignmentCorpus, SectionedSolidsAreClosedWithTheirSectionsVolume) {
  // Sixteen sectioned solids (lane, shoulder, median spaces, girders, deck) along one arc and line.
  // The lane's sections are sheared 180 x 192 parallelograms: area 34 560, swept over 5280 with its
  // centroid 90 off the directrix on the first 2966 (radius 9279): within 1 % of area x length.
  Corpus c("xbe_IFC4X1_Constructivity_sectioned-solid.ifc");
  ASSERT_TRUE(c.ctx);
  int solids = 0;
  for (InstanceRef p : c.view->instancesOf("IfcProduct")) {
    if (!c.view->attribute(p, "Representation").ref || c.view->isKindOf(p, "IfcAlignment")) continue;
    const Mesh mesh = productShape(*c.ctx, p);
    if (mesh.empty()) continue;
    ++solids;
    EXPECT_TRUE(isClosed(mesh)) << c.view->attribute(p, "Name").text;
    EXPECT_GT(signedVolume(mesh), 0.0);
    if (c.view->attribute(p, "Name").text == "Lane") {
      EXPECT_NEAR(signedVolume(mesh), 34560.0 * 5280.0, 0.01 * 34560.0 * 5280.0);
    }
  }
  EXPECT_EQ(solids, 16);
  EXPECT_TRUE(c.diagnostics.failed().empty());
}

// --- Hand-made alignments ---

struct Layout {
  FakeModel& m;
  InstanceRef horizontal(std::vector<InstanceRef> segments, double start = 0) {
    std::vector<Value> list_items;
    for (InstanceRef s : segments) list_items.push_back(ref(m.add("IfcAlignment2DHorizontalSegment", {{"CurveGeometry", ref(s)}})));
    return m.add("IfcAlignment2DHorizontal", {{"StartDistAlong", num(start)}, {"Segments", list(list_items)}});
  }
  std::vector<std::pair<std::string, Value>> base(double x, double y, double dir, double len) {
    return {{"StartPoint", ref(m.point2(x, y))}, {"StartDirection", num(dir)}, {"SegmentLength", num(len)}};
  }
  InstanceRef line(double x, double y, double dir, double len) { return m.add("IfcLineSegment2D", base(x, y, dir, len)); }
  InstanceRef arc(double x, double y, double dir, double len, double radius, bool ccw) {
    auto a = base(x, y, dir, len);
    a.push_back({"Radius", num(radius)});
    a.push_back({"IsCCW", logical(ccw)});
    return m.add("IfcCircularArcSegment2D", a);
  }
  InstanceRef curve(InstanceRef horizontal, InstanceRef vertical = {}) {
    return m.add("IfcAlignmentCurve", {{"Horizontal", ref(horizontal)}, {"Vertical", vertical ? ref(vertical) : Value{}}});
  }
  InstanceRef distance(double along, double lateral = 0, double vertical = 0) {
    return m.add("IfcDistanceExpression", {{"DistanceAlong", num(along)}, {"OffsetLateral", num(lateral)},
                                           {"OffsetVertical", num(vertical)}, {"AlongHorizontal", logical(true)}});
  }
  InstanceRef rectangle(double x, double y, double cx = 0, double cy = 0) {
    const InstanceRef pos = m.add("IfcAxis2Placement2D", {{"Location", ref(m.point2(cx, cy))}});
    return m.add("IfcRectangleProfileDef", {{"Position", ref(pos)}, {"XDim", num(x)}, {"YDim", num(y)}});
  }
  InstanceRef sectioned(InstanceRef curve, std::vector<InstanceRef> profiles, std::vector<InstanceRef> positions) {
    std::vector<Value> p, q;
    for (InstanceRef r : profiles) p.push_back(ref(r));
    for (InstanceRef r : positions) q.push_back(ref(r));
    return m.add("IfcSectionedSolidHorizontal", {{"Directrix", ref(curve)}, {"CrossSections", list(p)},
                                                 {"CrossSectionPositions", list(q)}, {"FixedAxisVertical", logical(true)}});
  }
};

TEST(AlignmentPlacement, EvaluatedPlacementAgreesWithTheStoredOne) {
  // Line of 10 then a left arc of radius 20 over a quarter turn, rising at 2 %. A placement 5 into
  // the arc, 1 to the left and 0.5 up, stored once with its CartesianPosition (the exact value) and
  // once without: both give the same world transform.
  Fixture f;
  FakeModel& m = f.model;
  Layout l{m};
  const double R = 20, s = 5, phi = s / R;
  const InstanceRef h = l.horizontal({l.line(0, 0, 0, 10), l.arc(10, 0, 0, R * kPi / 2, R, true)});
  const InstanceRef v = m.add("IfcAlignment2DVertical",
                              {{"Segments", refs({m.add("IfcAlignment2DVerSegLine", {{"StartDistAlong", num(0)}, {"HorizontalLength", num(100)},
                                                                                     {"StartHeight", num(3)}, {"StartGradient", num(0.02)}})})}});
  const InstanceRef curve = l.curve(h, v);
  const Vec3 centre{10, R, 0};
  const Vec3 point = centre + Vec3{std::sin(phi), -std::cos(phi), 0} * (R - 1) + Vec3{0, 0, 3 + 0.02 * (10 + s) + 0.5};
  const InstanceRef stored = m.placement(m.point(point.x, point.y, point.z), m.dir(0, 0, 1), m.dir(std::cos(phi), std::sin(phi), 0));
  const InstanceRef with = m.add("IfcLinearPlacement", {{"PlacementRelTo", ref(curve)}, {"Distance", ref(l.distance(10 + s, 1, 0.5))},
                                                        {"CartesianPosition", ref(stored)}});
  const InstanceRef without = m.add("IfcLinearPlacement", {{"PlacementRelTo", ref(curve)}, {"Distance", ref(l.distance(10 + s, 1, 0.5))}});
  BuildContext ctx = f.context();
  const Transform a = objectPlacement(ctx, with), b = objectPlacement(ctx, without);
  for (const auto& [p, q] : {std::pair{a.origin, b.origin}, {a.x, b.x}, {a.y, b.y}, {a.z, b.z}}) EXPECT_NEAR(length(p - q), 0.0, 1e-12);
  EXPECT_NEAR(length(b.origin - point), 0.0, 1e-12);

  // An orientation turns the object in the curve frame: lateral axis along the tangent, so that
  // the object's y follows the road and its x points to the right.
  const InstanceRef o = m.add("IfcOrientationExpression", {{"LateralAxisDirection", ref(m.dir(1, 0, 0))},
                                                           {"VerticalAxisDirection", ref(m.dir(0, 0, 1))}});
  const InstanceRef turned = m.add("IfcLinearPlacement", {{"PlacementRelTo", ref(curve)}, {"Distance", ref(l.distance(10 + s, 1, 0.5))},
                                                          {"Orientation", ref(o)}});
  const Transform t = objectPlacement(ctx, turned);
  EXPECT_NEAR(length(t.y - Vec3{std::cos(phi), std::sin(phi), 0}), 0.0, 1e-12);
  EXPECT_NEAR(length(t.x - Vec3{std::sin(phi), -std::cos(phi), 0}), 0.0, 1e-12);

  // The alignment's own placement moves whatever is placed along its axis.
  m.add("IfcAlignment", {{"Axis", ref(curve)},
                         {"ObjectPlacement", ref(m.add("IfcLocalPlacement", {{"RelativePlacement", ref(m.placement(m.point(100, 0, 0)))}}))}});
  EXPECT_NEAR(length(objectPlacement(ctx, without).origin - (point + Vec3{100, 0, 0})), 0.0, 1e-12);
}

TEST(AlignmentSweep, SectionedSolidsHaveTheirSweptVolume) {
  Fixture f;
  FakeModel& m = f.model;
  Layout l{m};
  const double R = 50;
  const struct {
    const char* what;
    InstanceRef horizontal;
    double from, to;
    double volume;
  } table[] = {
      // Rectangle 2 x 1 centred 3 to the left of the directrix (x left, y up): area x length.
      {"straight line", l.horizontal({l.line(0, 0, 0.4, 100)}), 10, 60, 2 * 50},
      // Around a left arc the centroid path has radius R - 3 (Pappus), over a third of the arc.
      {"left arc", l.horizontal({l.arc(0, 0, 0, R * kPi, R, true)}), 0, R * kPi / 3, 2 * (R - 3) * kPi / 3},
      {"right arc", l.horizontal({l.arc(0, 0, 0, R * kPi, R, false)}), 0, R * kPi / 3, 2 * (R + 3) * kPi / 3},
  };
  BuildContext ctx = f.context();
  for (const auto& k : table) {
    SCOPED_TRACE(k.what);
    const InstanceRef section = l.rectangle(2, 1, 3, 0.5);
    const InstanceRef item = l.sectioned(l.curve(k.horizontal), {section, section}, {l.distance(k.from), l.distance(k.to)});
    const Mesh mesh = ctx.buildItem(item);
    ASSERT_FALSE(mesh.empty());
    EXPECT_TRUE(isClosed(mesh));
    EXPECT_NEAR(signedVolume(mesh), k.volume, 0.002 * k.volume);
    const Box3 box = boundingBox(mesh);
    EXPECT_NEAR(box.min.z, 0.0, 1e-9);
    EXPECT_NEAR(box.max.z, 1.0, 1e-9);
  }
  // A tapered sweep: a 2 x 2 square growing to 4 x 2 along a line of 10 (the sections' points are
  // joined and the area grows linearly: the mean area times the length), offsets interpolated too.
  const InstanceRef item = l.sectioned(l.curve(l.horizontal({l.line(0, 0, 0, 20)})), {l.rectangle(2, 2), l.rectangle(4, 2)},
                                       {l.distance(0, 0, 1), l.distance(10, 0, 3)});
  const Mesh mesh = ctx.buildItem(item);
  EXPECT_TRUE(isClosed(mesh));
  EXPECT_NEAR(signedVolume(mesh), 60.0, 1e-9);
  EXPECT_NEAR(boundingBox(mesh).max.z, 4.0, 1e-9);
  EXPECT_TRUE(f.diagnostics.failed().empty());

  // A sectioned spine: two squares placed 5 apart along z, joined as a prism.
  const InstanceRef square = l.rectangle(2, 2);
  const InstanceRef spine = m.add("IfcSectionedSpine", {{"CrossSections", refs({square, square})},
                                                        {"CrossSectionPositions", refs({m.origin(), m.placement(m.point(0, 0, 5))})}});
  const Mesh prism = ctx.buildItem(spine);
  EXPECT_TRUE(isClosed(prism));
  EXPECT_NEAR(signedVolume(prism), 20.0, 1e-9);
}

TEST(AlignmentSweep, BadInputIsRefusedPerItemInBoundedTime) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    std::function<InstanceRef(Layout&)> horizontal;
  } table[] = {
      {"zero radius", [](Layout& l) { return l.horizontal({l.arc(0, 0, 0, 10, 0, true)}); }},
      {"negative length", [](Layout& l) { return l.horizontal({l.line(0, 0, 0, -5)}); }},
      {"infinite length", [&](Layout& l) { return l.horizontal({l.line(0, 0, 0, inf)}); }},
      {"huge length", [](Layout& l) { return l.horizontal({l.line(0, 0, 0, 1e300)}); }},
      {"start direction not a number", [&](Layout& l) { return l.horizontal({l.line(0, 0, nan, 5)}); }},
      {"start point not finite", [&](Layout& l) { return l.horizontal({l.line(inf, 0, 0, 5)}); }},
      {"tiny radius over a huge length", [](Layout& l) { return l.horizontal({l.arc(0, 0, 0, 1e8, 1e-3, true)}); }},
      {"no segments", [](Layout& l) { return l.horizontal({}); }},
      {"transition of unknown type", [](Layout& l) {
         auto a = l.base(0, 0, 0, 10);
         a.push_back({"EndRadius", num(5)});
         a.push_back({"TransitionCurveType", enm("SPIRAL")});
         return l.horizontal({l.m.add("IfcTransitionCurveSegment2D", a)});
       }},
  };
  Fixture f;
  Layout l{f.model};
  BuildContext ctx = f.context();
  const auto t0 = std::chrono::steady_clock::now();
  std::uint64_t expected = 0;
  for (const auto& k : table) {
    SCOPED_TRACE(k.what);
    const InstanceRef section = l.rectangle(1, 1);
    const InstanceRef item = l.sectioned(l.curve(k.horizontal(l)), {section, section}, {l.distance(0), l.distance(5)});
    EXPECT_TRUE(ctx.buildItem(item).empty());
    EXPECT_EQ(f.diagnostics.failed()["IfcSectionedSolidHorizontal"], ++expected);
  }
  // Sections that cannot be joined: out of order, a point count that differs, one section only.
  const InstanceRef good = l.curve(l.horizontal({l.line(0, 0, 0, 50)}));
  const InstanceRef square = l.rectangle(1, 1);
  const InstanceRef circle = f.model.add("IfcCircleProfileDef", {{"Radius", num(1)}});
  for (const InstanceRef item : {l.sectioned(good, {square, square}, {l.distance(5), l.distance(0)}),
                                 l.sectioned(good, {square, circle}, {l.distance(0), l.distance(5)}),
                                 l.sectioned(good, {square}, {l.distance(0)}),
                                 l.sectioned(good, {square, square}, {l.distance(0), l.distance(nan)})}) {
    EXPECT_TRUE(ctx.buildItem(item).empty());
    EXPECT_EQ(f.diagnostics.failed()["IfcSectionedSolidHorizontal"], ++expected);
  }
  // A placement on a broken alignment stays where its curve is, and is counted.
  const InstanceRef broken = l.curve(l.horizontal({l.arc(0, 0, 0, 10, 0, true)}));
  const InstanceRef p = f.model.add("IfcLinearPlacement", {{"PlacementRelTo", ref(broken)}, {"Distance", ref(l.distance(1))}});
  EXPECT_EQ(objectPlacement(ctx, p).origin, Vec3{});
  EXPECT_EQ(f.diagnostics.failed()["IfcLinearPlacement"], 1u);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0);
}

}  // namespace
}  // namespace ifcengine::geometry
