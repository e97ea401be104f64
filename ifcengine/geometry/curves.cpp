/*
 * Turns IFC curve entities into Polylines. appendCurve finds a reader for the upper-cased entity
 * name in a fixed table, holds a NestingGuard and lets the reader append points with a running
 * group counter, so each edge records which curve piece it came from. Composite and trimmed
 * readers recurse through appendCurve into scratch polylines and copy the points back with their
 * groups; conics and arcs are sampled through arcSegments, B-splines at a count from their size.
 * readCurve is the top-level entry: it starts groups at zero and closes the result when its ends
 * meet. Unsupported entities are counted and give false; malformed data throws BuildError.
 */
#include "ifcengine/geometry/curves.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "ifcengine/geometry/placement.h"

namespace ifcengine::geometry {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

using CurveReader = bool (*)(BuildContext&, InstanceRef, Polyline&, std::uint32_t&);

// Rows may differ in length: missing coordinates become 0, so a 2D list lies at z = 0, and values
// past the third are ignored.
std::vector<Vec3> readPointList(BuildContext& ctx, InstanceRef list) {
  const NumberRows rows = ctx.model().numberRows(list, "CoordList");
  std::vector<Vec3> out(rows.rows());
  for (std::size_t r = 0; r < rows.rows(); ++r) {
    const std::uint32_t b = rows.starts[r], n = rows.starts[r + 1] - b;
    out[r] = {n > 0 ? rows.values[b] : 0.0, n > 1 ? rows.values[b + 1] : 0.0, n > 2 ? rows.values[b + 2] : 0.0};
  }
  return out;
}

bool readPolyline(BuildContext& ctx, InstanceRef curve, Polyline& out, std::uint32_t& next_group) {
  // Each point advances the counter, so every edge of a polyline gets its own group.
  for (InstanceRef p : ctx.refs(curve, "Points")) appendPoint(out, readPoint(ctx, p), next_group++);
  return true;
}

struct Conic {
  Transform frame;
  double a = 0.0, b = 0.0;
};

// Only IFCCIRCLE reads Radius; any other entity is read as an ellipse through its two semi-axes,
// and the callers refuse values that are not positive.
Conic readConic(BuildContext& ctx, InstanceRef curve) {
  Conic c;
  c.frame = readPlacement(ctx, ctx.ref(curve, "Position"));
  if (upperCase(ctx.entity(curve)) == "IFCCIRCLE") {
    c.a = c.b = ctx.real(curve, "Radius");
  } else {
    c.a = ctx.real(curve, "SemiAxis1");
    c.b = ctx.real(curve, "SemiAxis2");
  }
  return c;
}

bool readConicCurve(BuildContext& ctx, InstanceRef curve, Polyline& out, std::uint32_t& next_group) {
  const Conic c = readConic(ctx, curve);
  if (!(c.a > 0.0) || !(c.b > 0.0)) throw BuildError{"conic without radius"};
  // A full turn from 0 to 2π, all in one group.
  appendArc(ctx, out, next_group++, c.frame.origin, c.frame.x, c.frame.y, c.a, c.b, 0.0, kTwoPi);
  return true;
}

// A trimming select: a point or a parameter (IFCPARAMETERVALUE), either or both.
struct Trim {
  bool has_point = false, has_parameter = false;
  Vec3 point;
  double parameter = 0.0;
};

// A reference sets the point and a number the parameter; a later entry of the same kind overwrites
// an earlier one, and an empty select leaves parameter 0.
Trim readTrim(BuildContext& ctx, const Value& v) {
  Trim t;
  for (const Value& e : v.list) {
    if (e.kind == Value::Kind::kRef) {
      t.has_point = true;
      t.point = readPoint(ctx, e.ref);
    } else if (e.isNumber()) {
      t.has_parameter = true;
      t.parameter = e.number();
      if (!std::isfinite(t.parameter)) throw BuildError{"trim parameter not finite"};
    }
  }
  return t;
}

// Angle on the conic for a trim: the parameter (in the model's angle unit) or the point's angle.
double conicAngle(const BuildContext& ctx, const Conic& c, const Trim& t, bool prefer_point) {
  if (t.has_point && (prefer_point || !t.has_parameter)) {
    const Vec3 d = t.point - c.frame.origin;
    return std::atan2(dot(d, c.frame.y) / c.b, dot(d, c.frame.x) / c.a);
  }
  const double angle = t.parameter * ctx.angleUnit();
  if (!std::isfinite(angle)) throw BuildError{"trim parameter not finite"};
  return angle;
}

// The end angle of an arc from a0 to a1 in the given sense: a1 moved by whole turns to lie
// within one turn after a0 (sense) or before it. Far-off angles are first reduced by fmod, so the
// steps below stay few; angles within two turns keep the exact sums of before.
double arcEnd(double a0, double a1, bool sense) {
  // fmod keeps the sign of the difference, so the result lies within one turn of a0 and each loop
  // below then runs at most twice.
  if (std::abs(a1 - a0) > 2 * kTwoPi) a1 = a0 + std::fmod(a1 - a0, kTwoPi);
  if (sense) {
    while (a1 <= a0) a1 += kTwoPi;
  } else {
    while (a1 >= a0) a1 -= kTwoPi;
  }
  return a1;
}

bool readTrimmedCurve(BuildContext& ctx, InstanceRef curve, Polyline& out, std::uint32_t& next_group) {
  const InstanceRef basis = ctx.ref(curve, "BasisCurve");
  const std::string basis_name = upperCase(ctx.entity(basis));
  const Trim t1 = readTrim(ctx, ctx.attr(curve, "Trim1"));
  const Trim t2 = readTrim(ctx, ctx.attr(curve, "Trim2"));
  // Only the literal "F" reverses; any other value counts as agreement.
  const bool sense = !(ctx.attr(curve, "SenseAgreement").text == "F");
  // Without "CARTESIAN" the parameter wins whenever a trim has both.
  const bool prefer_point = ctx.attr(curve, "MasterRepresentation").text == "CARTESIAN";
  if (basis_name == "IFCLINE") {
    const Vec3 origin = readPoint(ctx, ctx.ref(basis, "Pnt"));
    const InstanceRef vec = ctx.ref(basis, "Dir");
    Vec3 dir{1, 0, 0};
    readDirection(ctx, ctx.ref(vec, "Orientation"), dir);
    // Scaling by Magnitude makes a parameter count whole vector lengths from Pnt.
    dir = normalized(dir) * ctx.real(vec, "Magnitude", 1.0);
    auto at = [&](const Trim& t) {
      return t.has_point && (prefer_point || !t.has_parameter) ? t.point : origin + dir * t.parameter;
    };
    // Both edges take the same group and the counter advances once, so the trimmed line is one
    // piece.
    appendPoint(out, at(t1), next_group);
    appendPoint(out, at(t2), next_group++);
    return true;
  }
  if (basis_name == "IFCCIRCLE" || basis_name == "IFCELLIPSE") {
    const Conic c = readConic(ctx, basis);
    if (!(c.a > 0.0) || !(c.b > 0.0)) throw BuildError{"conic without radius"};
    double a0 = conicAngle(ctx, c, t1, prefer_point);
    // Far off, an angle's rounding step exceeds a turn, so that adding turns to the end angle
    // changes nothing and the arc has no span; reduced, it gets its span back.
    if (std::abs(a0) > 2 * kTwoPi) a0 = std::fmod(a0, kTwoPi);
    const double a1 = arcEnd(a0, conicAngle(ctx, c, t2, prefer_point), sense);
    appendArc(ctx, out, next_group++, c.frame.origin, c.frame.x, c.frame.y, c.a, c.b, a0, a1);
    return true;
  }
  // Other basis curves: trimmed by points only, as a polyline between them when parameters fail.
  Polyline whole;
  std::uint32_t g = next_group;
  if (!appendCurve(ctx, basis, whole, g)) return false;
  for (std::size_t i = 0; i < whole.points.size(); ++i)
    appendPoint(out, whole.points[i], i < whole.groups.size() ? whole.groups[i] : next_group);
  // The counter moves past every group the basis used.
  next_group = g;
  return true;
}

void appendReversed(Polyline& out, const Polyline& piece) {
  // Walking backwards, the edge arriving at points[i] is the piece's edge from i to i + 1, whose
  // group is groups[i]; the first point appended has no such edge, so it takes the piece's last
  // group, or 0 for a piece without edges.
  for (std::size_t i = piece.points.size(); i-- > 0;) {
    const std::uint32_t group = i < piece.groups.size() ? piece.groups[i] : (piece.groups.empty() ? 0 : piece.groups.back());
    appendPoint(out, piece.points[i], group);
  }
}

bool readCompositeCurve(BuildContext& ctx, InstanceRef curve, Polyline& out, std::uint32_t& next_group) {
  bool any = false;
  for (InstanceRef segment : ctx.refs(curve, "Segments")) {
    Polyline piece;
    std::uint32_t g = next_group;
    // Unsupported segments are skipped, and the curve fails only when no segment was read.
    if (!appendCurve(ctx, ctx.ref(segment, "ParentCurve"), piece, g)) continue;
    // appendPoint assigns an edge's group when its end point arrives; the first point of a
    // segment joins it to the previous one with the segment's first group.
    if (ctx.attr(segment, "SameSense").text == "F") {
      appendReversed(out, piece);
    } else {
      for (std::size_t i = 0; i < piece.points.size(); ++i)
        appendPoint(out, piece.points[i], i == 0 ? g : piece.groups[i - 1]);
    }
    next_group = g;
    any = true;
  }
  return any;
}

// Arc through three points (IfcArcIndex), as one group.
void appendThreePointArc(BuildContext& ctx, Polyline& out, std::uint32_t group, const Vec3& a, const Vec3& b,
                         const Vec3& c) {
  const Vec3 ab = b - a, ac = c - a;
  const Vec3 n = cross(ab, ac);
  const double nn = dot(n, n);
  if (nn < 1e-24) {  // collinear: a straight piece
    appendPoint(out, b, group);
    appendPoint(out, c, group);
    return;
  }
  // Circumcentre of a, b and c; the angles below run from a towards y = n × x, so b lies between a
  // and c.
  const Vec3 centre = a + (cross(n, ab) * dot(ac, ac) + cross(ac, n) * dot(ab, ab)) / (2.0 * nn);
  const double r = length(a - centre);
  const Vec3 x = normalized(a - centre);
  const Vec3 y = normalized(cross(n, x));
  auto angle = [&](const Vec3& p) {
    double t = std::atan2(dot(p - centre, y), dot(p - centre, x));
    return t < 0 ? t + kTwoPi : t;
  };
  double end = angle(c);
  // An angle near 0 means c coincides with a, read as a full circle.
  if (end < 1e-12) end = kTwoPi;
  appendArc(ctx, out, group, centre, x, y, r, r, 0.0, end);
}

bool readIndexedPolyCurve(BuildContext& ctx, InstanceRef curve, Polyline& out, std::uint32_t& next_group) {
  const std::vector<Vec3> pts = readPointList(ctx, ctx.ref(curve, "Points"));
  const Value segments = ctx.attr(curve, "Segments");
  auto at = [&](const Value& v) -> const Vec3* {
    // Indices are 1-based; a real index is truncated.
    const std::int64_t i = v.kind == Value::Kind::kInteger ? v.integer : static_cast<std::int64_t>(v.number());
    return i >= 1 && static_cast<std::size_t>(i) <= pts.size() ? &pts[static_cast<std::size_t>(i - 1)] : nullptr;
  };
  if (segments.kind != Value::Kind::kList) {
    // Without a Segments list the points form a polyline with one group per edge.
    for (const Vec3& p : pts) appendPoint(out, p, next_group++);
    return true;
  }
  for (const Value& seg : segments.list) {
    // A segment written as a typed value wrapping one list, such as an arc or line index, is
    // unwrapped to that inner list.
    const Value& idx = seg.list.size() == 1 && seg.list[0].kind == Value::Kind::kList ? seg.list[0] : seg;
    std::vector<const Vec3*> p;
    for (const Value& i : idx.list) p.push_back(at(i));
    // One bad index or an empty segment fails the whole curve.
    if (std::find(p.begin(), p.end(), nullptr) != p.end() || p.empty()) throw BuildError{"index out of range"};
    // Only an arc index with exactly three points becomes an arc; every other segment is a
    // polyline through its points.
    if (seg.type_name == "IFCARCINDEX" && p.size() == 3) {
      const std::uint32_t g = next_group++;
      appendPoint(out, *p[0], g);
      appendThreePointArc(ctx, out, g, *p[0], *p[1], *p[2]);
    } else {
      for (const Vec3* q : p) appendPoint(out, *q, next_group++);
    }
  }
  return true;
}

// The knots repeated by their multiplicities; stops once past `limit` knots, so that a list of
// huge multiplicities costs no more than the curve can use.
std::vector<double> expandKnots(BuildContext& ctx, InstanceRef curve, std::size_t limit) {
  std::vector<double> knots;
  const Value mult = ctx.attr(curve, "KnotMultiplicities");
  const Value values = ctx.attr(curve, "Knots");
  // The limit is tested before each value, so the result can overshoot it by up to 64 knots;
  // readBSpline then checks the exact count.
  for (std::size_t i = 0; i < values.list.size() && i < mult.list.size() && knots.size() <= limit; ++i) {
    // Multiplicities are clamped to 0 .. 64, and pairs past the shorter of the two lists are
    // ignored.
    const std::int64_t m = std::clamp<std::int64_t>(mult.list[i].integer, 0, 64);
    for (std::int64_t k = 0; k < m; ++k) knots.push_back(values.list[i].number());
  }
  return knots;
}

bool readBSpline(BuildContext& ctx, InstanceRef curve, Polyline& out, std::uint32_t& next_group) {
  const int degree = static_cast<int>(ctx.attr(curve, "Degree").integer);
  std::vector<Vec3> control;
  for (InstanceRef p : ctx.refs(curve, "ControlPointsList")) control.push_back(readPoint(ctx, p));
  std::vector<double> weights;
  for (const Value& w : ctx.attr(curve, "WeightsData").list) weights.push_back(w.number(1.0));
  // With degree at most 16, control.size() + 17 is never below the control.size() + degree + 1
  // knots a valid curve needs, so the limit cuts off only surplus.
  const std::vector<double> knots = expandKnots(ctx, curve, control.size() + 17);
  if (degree < 1 || degree > 16 || control.size() < static_cast<std::size_t>(degree + 1) ||
      knots.size() != control.size() + static_cast<std::size_t>(degree) + 1 ||
      (!weights.empty() && weights.size() != control.size()))
    throw BuildError{"inconsistent B-spline"};
  const double u0 = knots[static_cast<std::size_t>(degree)];
  const double u1 = knots[control.size()];
  // Four samples per control point and degree, clamped to 8 .. 512: 4 control points of degree 3
  // give 48 samples, 49 points, all in one group.
  const int samples = std::clamp(static_cast<int>(std::min<std::size_t>(control.size(), 512)) * 4 * degree, 8, 512);
  const std::uint32_t g = next_group++;
  for (int i = 0; i <= samples; ++i)
    appendPoint(out, evaluateBSpline(degree, control, weights, knots, u0 + (u1 - u0) * i / samples), g);
  return true;
}

const std::unordered_map<std::string, CurveReader>& curveTable() {
  // Fixed at first use and read-only afterwards; readers are plain function pointers.
  static const std::unordered_map<std::string, CurveReader> table{
      {"IFCPOLYLINE", readPolyline},
      {"IFCCIRCLE", readConicCurve},
      {"IFCELLIPSE", readConicCurve},
      {"IFCTRIMMEDCURVE", readTrimmedCurve},
      {"IFCCOMPOSITECURVE", readCompositeCurve},
      {"IFCCOMPOSITECURVEONSURFACE", readCompositeCurve},
      {"IFCINDEXEDPOLYCURVE", readIndexedPolyCurve},
      {"IFCBSPLINECURVEWITHKNOTS", readBSpline},
      {"IFCRATIONALBSPLINECURVEWITHKNOTS", readBSpline},
  };
  return table;
}

}  // namespace

void appendPoint(Polyline& out, const Vec3& p, std::uint32_t group) {
  if (!out.points.empty()) {
    // A point within 1e-12 relative of the last one is dropped with no edge, so groups always
    // holds one entry fewer than points on an open polyline.
    if (length(out.points.back() - p) <= 1e-12 * (1.0 + length(p))) return;
    // The group belongs to the edge ending at this point.
    out.groups.push_back(group);
  }
  out.points.push_back(p);
}

void appendArc(BuildContext& ctx, Polyline& out, std::uint32_t group, const Vec3& c, const Vec3& x_axis,
               const Vec3& y_axis, double a, double b, double t0, double t1) {
  // The segment count follows the larger semi-axis, and samples are equally spaced in parameter,
  // so an ellipse's chords differ in length.
  const int n = ctx.arcSegments(std::max(a, b), t1 - t0);
  for (int i = 0; i <= n; ++i) {
    const double t = t0 + (t1 - t0) * i / n;
    appendPoint(out, c + x_axis * (a * std::cos(t)) + y_axis * (b * std::sin(t)), group);
  }
}

Vec3 evaluateBSpline(int degree, const std::vector<Vec3>& control, const std::vector<double>& weights,
                     const std::vector<double>& knots, double u) {
  const int n = static_cast<int>(control.size());
  // A linear search for the knot span: it stops at the last span n - 1 at the upper end, and stays
  // at span = degree for u below the domain.
  int span = degree;
  while (span < n - 1 && u >= knots[static_cast<std::size_t>(span + 1)]) ++span;
  struct H {
    Vec3 p;
    double w;
  };
  std::vector<H> d(static_cast<std::size_t>(degree + 1));
  for (int j = 0; j <= degree; ++j) {
    // The degree + 1 control points of that span are carried in homogeneous form (weighted point
    // and weight) through de Boor's triangle.
    const std::size_t k = static_cast<std::size_t>(span - degree + j);
    const double w = weights.empty() ? 1.0 : weights[k];
    d[static_cast<std::size_t>(j)] = {control[k] * w, w};
  }
  for (int r = 1; r <= degree; ++r) {
    for (int j = degree; j >= r; --j) {
      const double left = knots[static_cast<std::size_t>(span - degree + j)];
      const double right = knots[static_cast<std::size_t>(span + 1 + j - r)];
      // A zero-length knot interval, from repeated knots, gets alpha 0 rather than a division by
      // zero.
      const double alpha = right - left > 0 ? (u - left) / (right - left) : 0.0;
      H& cur = d[static_cast<std::size_t>(j)];
      const H& prev = d[static_cast<std::size_t>(j - 1)];
      cur.p = prev.p * (1.0 - alpha) + cur.p * alpha;
      cur.w = prev.w * (1.0 - alpha) + cur.w * alpha;
    }
  }
  const H& r = d[static_cast<std::size_t>(degree)];
  // A zero weight returns the unscaled point.
  return r.w != 0.0 ? r.p / r.w : r.p;
}

bool appendCurve(BuildContext& ctx, InstanceRef curve, Polyline& out, std::uint32_t& next_group) {
  const std::string name = ctx.entity(curve);
  auto it = curveTable().find(upperCase(name));
  if (it == curveTable().end()) {
    if (!name.empty()) ctx.diagnostics().countUnsupported(name);
    return false;
  }
  // The guard is taken after the lookup; a reference cycle through composite or trimmed curves
  // throws BuildError from here to the caller.
  BuildContext::NestingGuard guard(ctx);
  return it->second(ctx, curve, out, next_group);
}

void closeLoop(Polyline& line, double tolerance) {
  line.closed = true;
  // Ends within tolerance: the duplicate last point is dropped, and the group of the edge that
  // reached it serves as the closing edge's group.
  if (line.points.size() >= 2 && length(line.points.back() - line.points.front()) <= tolerance) {
    line.points.pop_back();
  } else if (!line.points.empty()) {
    // Otherwise a closing edge is added whose group is offset by 1000000 from the last one.
    line.groups.push_back(line.groups.empty() ? 0 : line.groups.back() + 1000000);
  }
  // A closed polyline keeps one group per point: groups[i] is the edge from point i to the next,
  // wrapping to the first.
  line.groups.resize(line.points.size());
}

Polyline readCurve(BuildContext& ctx, InstanceRef curve) {
  Polyline out;
  std::uint32_t group = 0;
  appendCurve(ctx, curve, out, group);
  // Only curves with more than two points whose ends meet within the point tolerance are closed; a
  // failed read leaves whatever was appended.
  if (out.points.size() > 2 && length(out.points.back() - out.points.front()) <= ctx.pointTolerance()) {
    closeLoop(out, ctx.pointTolerance());
  }
  return out;
}

}  // namespace ifcengine::geometry
