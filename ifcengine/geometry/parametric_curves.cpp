/*
 * Turns IFC curves into parametric curves that can be evaluated, projected onto and sampled, and
 * uses them to trace topological edges as point lists. readParamCurve picks a reader by upper-case
 * entity name. Lines, conics, polylines, B-splines and trimmed curves each get their own
 * ParamCurve subclass, and any other curve is read as a polyline through appendCurve. Each
 * subclass maps a parameter to a point, finds the parameter of the nearest point, and lists the
 * parameters to sample between two parameters. edgePoints projects an edge's vertices onto its
 * curve, samples between them in the edge's sense, then pins the ends to the vertex points.
 */
#include "ifcengine/geometry/parametric_curves.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "ifcengine/geometry/bspline.h"
#include "ifcengine/geometry/curves.h"
#include "ifcengine/geometry/placement.h"

namespace ifcengine::geometry {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// x in [0, m) for m > 0.
double positiveModulo(double x, double m) {
  const double r = std::fmod(x, m);
  return r < 0.0 ? r + m : r;
}

// Straight line origin + t·dir, where t counts multiples of dir rather than unit lengths.
class LineCurve final : public ParamCurve {
 public:
  LineCurve(const Vec3& origin, const Vec3& dir) : origin_(origin), dir_(dir) {}
  Vec3 point(double t) const override { return origin_ + dir_ * t; }
  // Foot of the perpendicular: the component of p - origin along dir, divided by |dir|² to express
  // it in multiples of dir.
  double project(const Vec3& p) const override { return dot(p - origin_, dir_) / dot(dir_, dir_); }
  // A straight piece needs no points between its ends.
  std::vector<double> params(const BuildContext&, double t0, double t1) const override { return {t0, t1}; }

 private:
  Vec3 origin_, dir_;
};

// Ellipse in the frame's x-y plane with semi-axis a along x and b along y, a circle when they are
// equal; the parameter is an angle in radians, periodic over 2π.
class ConicCurve final : public ParamCurve {
 public:
  ConicCurve(const Transform& frame, double a, double b) : frame_(frame), a_(a), b_(b) {
    lo = 0.0;
    hi = kTwoPi;
    period = kTwoPi;
  }
  Vec3 point(double t) const override {
    return frame_.origin + frame_.x * (a_ * std::cos(t)) + frame_.y * (b_ * std::sin(t));
  }
  double project(const Vec3& p) const override {
    const Vec3 d = p - frame_.origin;
    // The angle of p after dividing its frame coordinates by the semi-axes, in [0, 2π); for a
    // circle this is the polar angle of p in the frame.
    return positiveModulo(std::atan2(dot(d, frame_.y) / b_, dot(d, frame_.x) / a_), kTwoPi);
  }
  std::vector<double> params(const BuildContext& ctx, double t0, double t1) const override {
    // Evenly spaced angles, with as many segments as the context gives an arc of the larger
    // semi-axis over this sweep; both ends are included, and t1 may be below t0.
    const int n = ctx.arcSegments(std::max(a_, b_), t1 - t0);
    std::vector<double> out(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) out[static_cast<std::size_t>(i)] = t0 + (t1 - t0) * i / n;
    return out;
  }

 private:
  Transform frame_;
  double a_, b_;
};

// Parameter i + f is the point a fraction f along segment i, so a polyline of n points runs from 0
// to n - 1.
class PolylineCurve final : public ParamCurve {
 public:
  explicit PolylineCurve(std::vector<Vec3> points) : points_(std::move(points)) {
    lo = 0.0;
    hi = static_cast<double>(points_.size() - 1);
  }
  Vec3 point(double t) const override {
    t = std::clamp(t, lo, hi);
    // The last segment also serves t = hi: with 3 points and t = 2, i = min(2, 1) = 1 and f = 1
    // give points[2].
    const std::size_t i = std::min(static_cast<std::size_t>(t), points_.size() - 2);
    const double f = t - static_cast<double>(i);
    return points_[i] * (1.0 - f) + points_[i + 1] * f;
  }
  double project(const Vec3& p) const override {
    double best = lo, best_d = std::numeric_limits<double>::infinity();
    // Tests the nearest point on every segment; a zero-length segment is tested at its start, and
    // on a tie the earlier segment wins.
    for (std::size_t i = 0; i + 1 < points_.size(); ++i) {
      const Vec3 e = points_[i + 1] - points_[i];
      const double ee = dot(e, e);
      const double f = ee > 0.0 ? std::clamp(dot(p - points_[i], e) / ee, 0.0, 1.0) : 0.0;
      const Vec3 q = points_[i] + e * f;
      const double d = dot(p - q, p - q);
      if (d < best_d) {
        best_d = d;
        best = static_cast<double>(i) + f;
      }
    }
    return best;
  }
  std::vector<double> params(const BuildContext&, double t0, double t1) const override {
    std::vector<double> out{t0};
    if (t1 > t0) {
      // Every vertex strictly between the ends, in walking order: t0 = 0.5, t1 = 2.3 give 0.5, 1,
      // 2, 2.3, and t0 = 2.3, t1 = 0.5 give 2.3, 2, 1, 0.5.
      for (double k = std::floor(t0) + 1; k < t1; ++k) out.push_back(k);
    } else {
      for (double k = std::ceil(t0) - 1; k > t1; --k) out.push_back(k);
    }
    out.push_back(t1);
    return out;
  }

 private:
  std::vector<Vec3> points_;
};

// B-spline curve sampled once at construction, so that each projection starts from a nearby
// sample.
class BSplineParamCurve final : public ParamCurve {
 public:
  explicit BSplineParamCurve(BSplineCurve c) : c_(std::move(c)) {
    lo = c_.lo();
    hi = c_.hi();
    // Spans are the non-empty knot intervals inside the curve's domain; repeated knots add none.
    for (std::size_t k = static_cast<std::size_t>(c_.degree); k < c_.control.size(); ++k)
      if (c_.knots[k] < c_.knots[k + 1]) spans_.push_back({c_.knots[k], c_.knots[k + 1]});
    // Samples for projections: a few per span, about 20000 in all at most.
    const int per_span = std::clamp(static_cast<int>(20000 / spans_.size()), 2, 2 * c_.degree + 2);
    // per_span lies between 2 and 2·degree + 2: degree 3 with 10 spans gives min(2000, 8) = 8
    // samples per span, and the end hi is added once.
    for (const auto& [a, b] : spans_)
      for (int i = 0; i < per_span; ++i) samples_.push_back(a + (b - a) * i / per_span);
    samples_.push_back(hi);
    sample_points_.reserve(samples_.size());
    for (double t : samples_) sample_points_.push_back(c_.point(t));
  }
  Vec3 point(double t) const override { return c_.point(t); }
  double project(const Vec3& p) const override {
    std::size_t best = 0;
    double best_d = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < sample_points_.size(); ++i) {
      const double d = dot(p - sample_points_[i], p - sample_points_[i]);
      if (d < best_d) {
        best_d = d;
        best = i;
      }
    }
    // Golden-section search on the two sample intervals around the nearest sample.
    double a = samples_[best > 0 ? best - 1 : 0], b = samples_[std::min(best + 1, samples_.size() - 1)];
    // g is the inverse golden ratio, about 0.618; each step reuses one interior point and shrinks
    // [a, b] by that factor, for at most 60 steps or until the width nears rounding.
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    auto dist = [&](double t) {
      const Vec3 d = c_.point(t) - p;
      return dot(d, d);
    };
    double x1 = b - g * (b - a), x2 = a + g * (b - a), f1 = dist(x1), f2 = dist(x2);
    for (int i = 0; i < 60 && b - a > 1e-15 * (1.0 + std::abs(a)); ++i) {
      if (f1 < f2) {
        b = x2, x2 = x1, f2 = f1, x1 = b - g * (b - a), f1 = dist(x1);
      } else {
        a = x1, x1 = x2, f1 = f2, x2 = a + g * (b - a), f2 = dist(x2);
      }
    }
    const double t = (a + b) / 2;
    // The refined midpoint is kept only when it is no farther than the nearest sample, so refining
    // never does worse than sampling.
    return dist(t) <= best_d ? t : samples_[best];
  }
  std::vector<double> params(const BuildContext& ctx, double t0, double t1) const override {
    // Sampling runs on the increasing, domain-clamped interval and is reversed at the end when t0
    // > t1.
    const double a = std::clamp(std::min(t0, t1), lo, hi), b = std::clamp(std::max(t0, t1), lo, hi);
    std::vector<double> out{a};
    for (const auto& [k0, k1] : spans_) {
      if (k1 <= a || k0 >= b) continue;
      const double s0 = std::max(a, k0), s1 = std::min(b, k1);
      // A partly covered span gets its share of the span's segments, rounded up: 8 segments over
      // half a span give ceil(4 − 1e-9) = 4, and the 1e-9 stops rounding noise just above 4 from
      // adding a fifth.
      const int n = std::max(1, static_cast<int>(std::ceil(spanSegments(ctx, k0, k1) * (s1 - s0) / (k1 - k0) - 1e-9)));
      // The last point is s1 itself, so the next span starts exactly where this one ends.
      for (int i = 1; i <= n; ++i) out.push_back(i == n ? s1 : s0 + (s1 - s0) * i / n);
    }
    // When no span overlaps, as with a == b, b is added so the list still holds two parameters.
    if (out.size() < 2) out.push_back(b);
    if (t0 > t1) std::reverse(out.begin(), out.end());
    return out;
  }

 private:
  // The span's length and turning, from samples, taken as an arc of that radius and sweep.
  int spanSegments(const BuildContext& ctx, double k0, double k1) const {
    // m samples along the span, 4 to 16 by degree; with m = 8 there are 8 chords but only 7 angles
    // between them, hence the later 8/7 scaling.
    const int m = std::clamp(2 * c_.degree + 2, 4, 16);
    double turning = 0.0, len = 0.0;
    Vec3 prev = c_.point(k0), prev_dir;
    for (int i = 1; i <= m; ++i) {
      const Vec3 p = c_.point(k0 + (k1 - k0) * i / m);
      const Vec3 d = p - prev;
      const double l = length(d);
      if (l > 0.0) {
        // Zero-length chords are skipped; turning adds up the angles between successive chord
        // directions.
        if (prev_dir != Vec3{}) turning += std::acos(std::clamp(dot(prev_dir, d / l), -1.0, 1.0));
        prev_dir = d / l;
        len += l;
      }
      prev = p;
    }
    // A straight or degenerate span needs one segment; the negated tests also catch NaN.
    if (!(turning > 1e-9) || !(len > 0.0)) return 1;
    // The m samples see the turning between their chords only: add the part of one chord's share.
    turning *= static_cast<double>(m) / (m - 1);
    // An arc of length len that turns by θ has radius len/θ: a quarter circle of radius 2 gives
    // len ≈ π and θ ≈ π/2, so radius 2 and sweep π/2.
    return ctx.arcSegments(len / turning, turning);
  }

  BSplineCurve c_;
  std::vector<std::pair<double, double>> spans_;
  std::vector<double> samples_;
  std::vector<Vec3> sample_points_;
};

// A basis curve between two of its parameters; against the basis when `reversed` (then its own
// parameter is the basis parameter negated, so that it always increases along the curve).
class TrimmedParamCurve final : public ParamCurve {
 public:
  TrimmedParamCurve(std::unique_ptr<ParamCurve> basis, double a, double b, bool reversed)
      : basis_(std::move(basis)), a_(a), b_(b), reversed_(reversed) {
    // When reversed, lo..hi holds the negated trims, so a = 0 and b = −π/2 give lo = 0 and hi =
    // π/2.
    lo = reversed ? -a : a;
    hi = reversed ? -b : b;
    if (lo > hi) std::swap(lo, hi);
  }
  Vec3 point(double s) const override { return basis_->point(basisParam(std::clamp(s, lo, hi))); }
  double project(const Vec3& p) const override {
    double t = basis_->project(p);
    // On a periodic basis the projected angle is first moved into the trimmed range, as its offset
    // from a in the curve's direction, modulo the period.
    if (basis_->period > 0.0) {
      const double span = std::abs(b_ - a_), P = basis_->period;
      double off = positiveModulo(reversed_ ? a_ - t : t - a_, P);
      // Outside the arc, the offset snaps to the nearer end: a = 0, b = π/2 and t = 3π/2 give off
      // = 3π/2, and off − span = π is not below P − off = π/2, so off becomes 0, the start a.
      if (off > span) off = off - span < P - off ? span : 0.0;
      t = reversed_ ? a_ - off : a_ + off;
    }
    return std::clamp(reversed_ ? -t : t, lo, hi);
  }
  std::vector<double> params(const BuildContext& ctx, double s0, double s1) const override {
    // The basis samples in its own parameter; negating them back gives increasing own parameters
    // for a reversed curve.
    std::vector<double> out = basis_->params(ctx, basisParam(s0), basisParam(s1));
    if (reversed_)
      for (double& t : out) t = -t;
    return out;
  }

 private:
  double basisParam(double s) const { return reversed_ ? -s : s; }
  std::unique_ptr<ParamCurve> basis_;
  double a_, b_;
  bool reversed_;
};

// Reads an IFC B-spline with knots, rejecting an out-of-range degree or control-point count before
// reserving storage for them.
BSplineCurve readBSplineCurve(BuildContext& ctx, InstanceRef curve) {
  BSplineCurve c;
  const std::int64_t degree = ctx.attr(curve, "Degree").integer;
  if (degree < 1 || degree > kMaxBSplineDegree) throw BuildError{"B-spline curve: degree out of range"};
  c.degree = static_cast<int>(degree);
  const std::vector<InstanceRef> points = ctx.refs(curve, "ControlPointsList");
  if (points.size() > kMaxBSplineControlPoints) throw BuildError{"B-spline curve: too many control points"};
  c.control.reserve(points.size());
  for (InstanceRef p : points) c.control.push_back(readPoint(ctx, p));
  // Non-numeric weights read as −1, knots as NaN and multiplicities as 0 rather than being
  // dropped, so every list keeps its length and positions.
  for (const Value& w : ctx.attr(curve, "WeightsData").list) c.weights.push_back(w.number(-1.0));
  std::vector<double> values;
  std::vector<std::int64_t> mult;
  for (const Value& v : ctx.attr(curve, "Knots").list) values.push_back(v.number(std::nan("")));
  for (const Value& v : ctx.attr(curve, "KnotMultiplicities").list) mult.push_back(v.kind == Value::Kind::kInteger ? v.integer : 0);
  // The expanded knots must number control points + degree + 1: degree 3 with 5 control points
  // needs 9.
  if (!expandKnots(values, mult, c.degree, c.control.size() + static_cast<std::size_t>(c.degree) + 1, c.knots))
    throw BuildError{"B-spline curve: knots do not fit"};
  if (const std::string why = validateCurve(c); !why.empty()) throw BuildError{"B-spline curve: " + why};
  return c;
}

// One trim select, which may carry a Cartesian point, a parameter, or both.
struct TrimValue {
  bool has_point = false, has_parameter = false;
  Vec3 point;
  double parameter = 0.0;
};

TrimValue readTrimValue(BuildContext& ctx, const Value& v) {
  TrimValue t;
  // If a kind appears twice, the later one wins.
  for (const Value& e : v.list) {
    if (e.kind == Value::Kind::kRef && upperCase(ctx.entity(e.ref)) == "IFCCARTESIANPOINT") {
      t.has_point = true;
      t.point = readPoint(ctx, e.ref);
    } else if (e.isNumber()) {
      t.has_parameter = true;
      t.parameter = e.number();
    }
  }
  return t;
}

std::unique_ptr<ParamCurve> readTrimmed(BuildContext& ctx, InstanceRef curve) {
  std::unique_ptr<ParamCurve> basis = readParamCurve(ctx, ctx.ref(curve, "BasisCurve"));
  if (!basis) return nullptr;
  // A point is used when the curve says CARTESIAN or when there is no parameter; otherwise the
  // parameter is used.
  const bool prefer_point = ctx.attr(curve, "MasterRepresentation").text == "CARTESIAN";
  auto param = [&](const char* name) {
    const TrimValue t = readTrimValue(ctx, ctx.attr(curve, name));
    if (t.has_point && (prefer_point || !t.has_parameter)) return basis->project(t.point);
    if (!t.has_parameter) throw BuildError{"trimmed curve without trimming value"};
    // Parameters on a periodic basis are angles in the model's unit and are scaled by the angle
    // unit; other parameters are taken as they stand.
    return t.parameter * (basis->period > 0.0 ? ctx.angleUnit() : 1.0);
  };
  double a = param("Trim1"), b = param("Trim2");
  if (!std::isfinite(a) || !std::isfinite(b)) throw BuildError{"trimming value not finite"};
  bool reversed = ctx.attr(curve, "SenseAgreement").text == "F";
  if (const double P = basis->period; P > 0.0) {
    // Along the sense from Trim1 to Trim2; equal trims give the whole conic.
    double off = positiveModulo(reversed ? a - b : b - a, P);
    // Trims that coincide within 1e-12 of the period make a full turn, not an empty arc.
    if (off <= 1e-12 * P) off = P;
    // b becomes a ± off so the arc runs from a in its sense: a = 3π/2 and b = π/2 forward give off
    // = π and b = 5π/2, passing through angle 0.
    b = reversed ? a - off : a + off;
  } else {
    // Without a period, only the order of the trims sets the direction, and the SenseAgreement
    // read above is overwritten.
    reversed = b < a;
  }
  return std::make_unique<TrimmedParamCurve>(std::move(basis), a, b, reversed);
}

std::unique_ptr<ParamCurve> readLine(BuildContext& ctx, InstanceRef curve) {
  const InstanceRef vec = ctx.ref(curve, "Dir");
  Vec3 dir{1, 0, 0};
  readDirection(ctx, ctx.ref(vec, "Orientation"), dir);
  // The direction is scaled to Magnitude, with 1.0 as the default, so the line parameter counts
  // Magnitude lengths.
  dir = normalized(dir) * ctx.real(vec, "Magnitude", 1.0);
  // A zero, NaN or infinite direction is rejected; the negated test catches NaN.
  if (!(length(dir) > 0.0) || !std::isfinite(length(dir))) throw BuildError{"line without direction"};
  return std::make_unique<LineCurve>(readPoint(ctx, ctx.ref(curve, "Pnt")), dir);
}

std::unique_ptr<ParamCurve> readConic(BuildContext& ctx, InstanceRef curve) {
  const Transform frame = readPlacement(ctx, ctx.ref(curve, "Position"));
  double a = 0.0, b = 0.0;
  // An IfcCircle has one radius for both axes; any other entity routed here is read as an ellipse.
  if (upperCase(ctx.entity(curve)) == "IFCCIRCLE") {
    a = b = ctx.real(curve, "Radius");
  } else {
    a = ctx.real(curve, "SemiAxis1");
    b = ctx.real(curve, "SemiAxis2");
  }
  if (!(a > 0.0) || !(b > 0.0) || !std::isfinite(a) || !std::isfinite(b)) throw BuildError{"conic without radius"};
  return std::make_unique<ConicCurve>(frame, a, b);
}

std::unique_ptr<ParamCurve> readPolyline(BuildContext& ctx, InstanceRef curve) {
  std::vector<Vec3> points;
  for (InstanceRef p : ctx.refs(curve, "Points")) points.push_back(readPoint(ctx, p));
  // Two points are the fewest a PolylineCurve can take, since its last segment index is size − 2.
  if (points.size() < 2) throw BuildError{"polyline with fewer than two points"};
  return makePolylineCurve(std::move(points));
}

std::unique_ptr<ParamCurve> readBSpline(BuildContext& ctx, InstanceRef curve) {
  return std::make_unique<BSplineParamCurve>(readBSplineCurve(ctx, curve));
}

using ParamCurveReader = std::unique_ptr<ParamCurve> (*)(BuildContext&, InstanceRef);

// Built once on first use; circles and ellipses share one reader, as do plain and rational
// B-splines.
const std::unordered_map<std::string, ParamCurveReader>& readers() {
  static const std::unordered_map<std::string, ParamCurveReader> table{
      {"IFCLINE", readLine},
      {"IFCCIRCLE", readConic},
      {"IFCELLIPSE", readConic},
      {"IFCPOLYLINE", readPolyline},
      {"IFCTRIMMEDCURVE", readTrimmed},
      {"IFCBSPLINECURVEWITHKNOTS", readBSpline},
      {"IFCRATIONALBSPLINECURVEWITHKNOTS", readBSpline},
  };
  return table;
}

Vec3 vertexPoint(BuildContext& ctx, InstanceRef vertex) {
  const InstanceRef p = ctx.ref(vertex, "VertexGeometry");
  // Only Cartesian vertex points are read; any other vertex geometry is an error.
  if (upperCase(ctx.entity(p)) != "IFCCARTESIANPOINT") throw BuildError{"vertex without a Cartesian point"};
  return readPoint(ctx, p);
}

void appendParams(std::vector<double>& out, const std::vector<double>& more) {
  // Skips the first parameter of each later run, because it repeats the point where the previous
  // run ended.
  out.insert(out.end(), more.begin() + (out.empty() ? 0 : 1), more.end());
}

// Parameters of an edge from t0 to t1 along the curve's own direction (or against it).
std::vector<double> edgeParams(const BuildContext& ctx, const ParamCurve& c, double t0, double t1, bool sense,
                               bool one_vertex) {
  // On a periodic curve the edge goes from t0 by the offset to t1 in its sense, and coincident
  // ends or a single vertex make a full loop; t0 = 0 and t1 = π/2 against the sense give off =
  // 3π/2, sampled from 0 down to −3π/2.
  if (c.period > 0.0) {
    double off = positiveModulo(sense ? t1 - t0 : t0 - t1, c.period);
    if (one_vertex || off <= 1e-12 * c.period) off = c.period;
    return c.params(ctx, t0, sense ? t0 + off : t0 - off);
  }
  if (!c.bounded()) return c.params(ctx, t0, t1);
  // A bounded curve whose ends meet within chord tolerance is closed; an edge on it wraps when it
  // has one vertex or runs against the parameter order.
  const bool closed = length(c.point(c.lo) - c.point(c.hi)) <= ctx.chordTolerance();
  const bool wraps = closed && (one_vertex ? true : sense ? t1 < t0 : t1 > t0);
  if (!wraps) return c.params(ctx, t0, t1);
  // Once through the curve's closing point.
  std::vector<double> out;
  if (one_vertex) t1 = t0;
  // First to the curve's end in the walking direction, then on from the opposite end to t1.
  appendParams(out, c.params(ctx, t0, sense ? c.hi : c.lo));
  appendParams(out, c.params(ctx, sense ? c.lo : c.hi, t1));
  return out;
}

}  // namespace

std::unique_ptr<ParamCurve> makePolylineCurve(std::vector<Vec3> points) {
  return std::make_unique<PolylineCurve>(std::move(points));
}

std::unique_ptr<ParamCurve> readParamCurve(BuildContext& ctx, InstanceRef curve) {
  BuildContext::NestingGuard guard(ctx);
  const std::string name = upperCase(ctx.entity(curve));
  if (auto it = readers().find(name); it != readers().end()) return it->second(ctx, curve);
  // Any other curve as its polyline.
  Polyline line;
  std::uint32_t group = 0;
  // When appendCurve returns false, there is no curve, and no error is raised.
  if (!appendCurve(ctx, curve, line, group)) return nullptr;
  // A closed polyline repeats its first point, so its parameter range runs back to the start.
  if (line.closed && !line.points.empty()) line.points.push_back(line.points.front());
  if (line.points.size() < 2) throw BuildError{"curve without points"};
  return makePolylineCurve(std::move(line.points));
}

bool edgePoints(BuildContext& ctx, InstanceRef edge, std::vector<Vec3>& out) {
  out.clear();
  const std::string name = upperCase(ctx.entity(edge));
  const InstanceRef v0 = ctx.ref(edge, "EdgeStart"), v1 = ctx.ref(edge, "EdgeEnd");
  const Vec3 start = vertexPoint(ctx, v0), end = vertexPoint(ctx, v1);
  // A plain IfcEdge is the straight line between its vertices.
  if (name == "IFCEDGE") {
    out = {start, end};
    return true;
  }
  if (name != "IFCEDGECURVE") {
    // Other edge types are counted as unsupported and give no points.
    ctx.diagnostics().countUnsupported(ctx.entity(edge));
    return false;
  }
  const std::unique_ptr<ParamCurve> curve = readParamCurve(ctx, ctx.ref(edge, "EdgeGeometry"));
  if (!curve) return false;
  // Any SameSense other than F, including a missing one, follows the curve.
  const bool sense = ctx.attr(edge, "SameSense").text != "F";
  // One vertex means the same instance or points within point tolerance, and it makes the edge go
  // all the way round.
  const bool one_vertex = v0 == v1 || length(start - end) <= ctx.pointTolerance();
  const std::vector<double> ts =
      edgeParams(ctx, *curve, curve->project(start), curve->project(end), sense, one_vertex);
  out.reserve(ts.size());
  for (double t : ts) out.push_back(curve->point(t));
  // The ends are replaced by the exact vertex points, so neighbouring edges meet exactly despite
  // projection error.
  out.front() = start;
  out.back() = end;
  return true;
}

}  // namespace ifcengine::geometry
