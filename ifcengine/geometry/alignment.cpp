/*
 * Evaluates alignment curves and builds solids swept along them. readAlignment turns an
 * IfcAlignmentCurve into plan segments (lines, circular arcs, transitions) with cumulative start
 * distances, plus a station-sorted vertical layout. Alignment::frame gives a point, plan tangent,
 * left normal and gradient at a plan distance, from one horizontal segment and layoutHeight.
 * readDistance turns distance expressions into plan distances and offsets, which feed both linear
 * placements and the cross-section positions of sectioned solids. Those solids collect rings of
 * section points at stations and join them in loftRings.
 */
#include "ifcengine/geometry/alignment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "ifcengine/geometry/placement.h"
#include "ifcengine/geometry/profiles.h"
#include "ifcengine/geometry/swept_solids.h"
#include "ifcengine/mesh/mesh_ops.h"

namespace ifcengine::geometry {
namespace {

constexpr double kPi = std::numbers::pi;
// Largest length, distance or coordinate (model units) and largest turning of one segment
// accepted: far beyond any road or railway (a thousand kilometres in millimetres; 16 full turns),
// small enough that evaluation stays bounded and finite.
constexpr double kMaxLength = 1e9;
constexpr double kMaxTurning = 100.0;
// Plan heading change per integration piece of a transition: with five Gauss points the error
// stays below 1e-15 of the piece length.
constexpr double kTurnPerPiece = 0.5;
// Stations of one swept solid and vertices of its mesh.
constexpr std::size_t kMaxStations = 100000;
constexpr std::size_t kMaxSweepVertices = 4000000;

// Five-point Gauss-Legendre on [-1, 1].
constexpr std::array<double, 5> kGaussX{0.0, -0.5384693101056831, 0.5384693101056831, -0.9061798459386640,
                                        0.9061798459386640};
constexpr std::array<double, 5> kGaussW{0.5688888888888889, 0.4786286704993665, 0.4786286704993665,
                                        0.2369268850561891, 0.2369268850561891};

// A composite rule: [a, b] is cut into `pieces` equal parts, and each part is mapped onto the five
// nodes. For f = 1 on [0, 2] with one piece, the weights add to 2 and the result is 2 · 0.5 · 2 =
// 2. When b < a, h is negative and the integral comes out negated.
template <typename F>
double gauss(F&& f, double a, double b, int pieces) {
  double sum = 0.0;
  const double h = (b - a) / pieces;
  for (int p = 0; p < pieces; ++p) {
    const double mid = a + h * (p + 0.5);
    for (std::size_t k = 0; k < kGaussX.size(); ++k) sum += kGaussW[k] * f(mid + 0.5 * h * kGaussX[k]);
  }
  return sum * 0.5 * h;
}

// The integral of the normalised curvature ramp f(u) (f(0) = 0, f(1) = 1) of each transition
// type from 0 to u, so that θ(s) = θ0 + κ0 s + (κ1 - κ0) L F(s / L).
double rampIntegral(TransitionType type, double u) {
  // Every ramp integrates to 0.5 at u = 1, so a transition of any type turns by (κ0 + κ1) L / 2.
  // For example, κ0 = 0, κ1 = 1/500 and L = 100 turn 0.1 rad. The two biquadratic halves both give
  // 1/12 at u = 0.5.
  switch (type) {
    case TransitionType::kClothoid:
    case TransitionType::kCubicParabola:
      return u * u / 2;
    case TransitionType::kBloss:  // f = 3u² - 2u³
      return u * u * u - u * u * u * u / 2;
    case TransitionType::kCosine:  // f = (1 - cos πu) / 2
      return u / 2 - std::sin(kPi * u) / (2 * kPi);
    case TransitionType::kSine:  // f = u - sin(2πu) / 2π
      return u * u / 2 + (std::cos(2 * kPi * u) - 1) / (4 * kPi * kPi);
    case TransitionType::kBiquadraticParabola:  // f = 2u² up to the middle, 1 - 2(1 - u)² after
      return u <= 0.5 ? 2 * u * u * u / 3 : u - 0.5 + 2 * (1 - u) * (1 - u) * (1 - u) / 3;
  }
  return 0.0;
}

// The ramps stay within [0, 1], so this bounds the curvature magnitude along the whole segment.
double maxCurvature(const HorizontalSegment& h) { return std::max(std::abs(h.k0), std::abs(h.k1)); }

// The cubic parabola is a graph over its start tangent: y(x) = κ0 x²/2 + (κ1 - κ0) x³ / 6X, with
// X the abscissa where its arc length reaches the segment length.
struct CubicParabola {
  // y'' = k0 + dk x / X, so the curvature reaches k0 + dk = κ1 at x = X. arc integrates sqrt(1 +
  // y'²) with 16 Gauss pieces.
  double k0, dk, X;
  double slope(double x) const { return k0 * x + dk * x * x / (2 * X); }
  double y(double x) const { return k0 * x * x / 2 + dk * x * x * x / (6 * X); }
  double arc(double x) const {
    return gauss([&](double t) { return std::sqrt(1 + slope(t) * slope(t)); }, 0.0, x, 16);
  }
  // x where the arc length is s (Newton from x = s; the arc grows faster than x).
  double abscissa(double s) const {
    // Newton's method on arc(x) - s, whose derivative is sqrt(1 + y'²). It takes at most 30 steps
    // and stops once a step is below 1e-14 relative to s.
    double x = s;
    for (int i = 0; i < 30; ++i) {
      const double step = (arc(x) - s) / std::sqrt(1 + slope(x) * slope(x));
      x -= step;
      if (std::abs(step) <= 1e-14 * (1 + std::abs(s))) break;
    }
    return x;
  }
};

CubicParabola cubicParabola(const HorizontalSegment& h) {
  CubicParabola c{h.k0, h.k1 - h.k0, h.length};
  c.X = c.abscissa(h.length);  // X enters the arc itself: iterate to the fixed point
  // X starts at the segment length and is recomputed nine times in all. A result that is not
  // positive and finite falls back to the length. For k0 = k1 = 0, arc(x) = x, so X stays the
  // length.
  for (int i = 0; i < 8; ++i) c.X = c.abscissa(h.length);
  if (!(c.X > 0) || !std::isfinite(c.X)) c.X = h.length;
  return c;
}

PlanPoint transitionPoint(const HorizontalSegment& h, double s) {
  // Coordinates along and across the start tangent are rotated by the start heading, and the
  // heading gains atan of the local slope.
  if (h.transition == TransitionType::kCubicParabola) {
    const CubicParabola c = cubicParabola(h);
    const double x = c.abscissa(s), y = c.y(x);
    const double cs = std::cos(h.heading), sn = std::sin(h.heading);
    return {h.x + x * cs - y * sn, h.y + x * sn + y * cs, h.heading + std::atan(c.slope(x))};
  }
  auto theta = [&](double t) {
    return h.heading + h.k0 * t + (h.k1 - h.k0) * h.length * rampIntegral(h.transition, t / h.length);
  };
  // The piece count follows the heading change over [0, s], which maxCurvature · |s| bounds. For
  // example, κ = 0.01 and s = 200 give 2 rad and four pieces. The count is clamped to 1..201.
  const int pieces = static_cast<int>(std::clamp(std::ceil(maxCurvature(h) * std::abs(s) / kTurnPerPiece), 1.0,
                                                 std::ceil(kMaxTurning / kTurnPerPiece) + 1));
  const double x = gauss([&](double t) { return std::cos(theta(t)); }, 0.0, s, pieces);
  const double y = gauss([&](double t) { return std::sin(theta(t)); }, 0.0, s, pieces);
  return {h.x + x, h.y + y, theta(s)};
}

bool finite(double v) { return std::isfinite(v); }

// A required number of an instance; BuildError when absent or not finite.
double required(BuildContext& ctx, InstanceRef r, std::string_view name) {
  const Value v = ctx.attr(r, name);
  if (!v.isNumber() || !finite(v.number())) throw BuildError{std::string(name) + " missing or not finite"};
  return v.number();
}

// An absent (null) value gives the fallback. A value that is present but not a finite number
// refuses the item.
double optionalNumber(BuildContext& ctx, InstanceRef r, std::string_view name, double fallback) {
  const Value v = ctx.attr(r, name);
  if (v.isNull()) return fallback;
  if (!v.isNumber() || !finite(v.number())) throw BuildError{std::string(name) + " not finite"};
  return v.number();
}

double positiveLength(BuildContext& ctx, InstanceRef r, std::string_view name) {
  const double v = required(ctx, r, name);
  if (!(v > 0) || v > kMaxLength)
    throw BuildError{std::string(name) + " not a positive length within range"};
  return v;
}

double signedCurvature(double radius, bool ccw) { return (ccw ? 1.0 : -1.0) / radius; }

HorizontalSegment readHorizontalSegment(BuildContext& ctx, InstanceRef segment) {
  const InstanceRef g = ctx.ref(segment, "CurveGeometry");
  const std::string name = upperCase(ctx.entity(g));
  HorizontalSegment h;
  const InstanceRef start = ctx.ref(g, "StartPoint");
  if (!start) throw BuildError{"segment without a start point"};
  const Vec3 p = readPoint(ctx, start);
  h.x = p.x;
  h.y = p.y;
  // The heading is used with std::cos and std::sin, so the angle unit scales StartDirection into
  // radians.
  h.heading = required(ctx, g, "StartDirection") * ctx.angleUnit();
  h.length = positiveLength(ctx, g, "SegmentLength");
  // Negated comparisons make NaN fail as well. The heading may reach 1e6 in magnitude.
  if (!(std::abs(h.x) <= kMaxLength) || !(std::abs(h.y) <= kMaxLength) || !(std::abs(h.heading) <= 1e6))
    throw BuildError{"segment start not finite"};
  if (name == "IFCLINESEGMENT2D") {
    h.kind = HorizontalSegment::Kind::kLine;
  } else if (name == "IFCCIRCULARARCSEGMENT2D") {
    h.kind = HorizontalSegment::Kind::kArc;
    h.k0 = h.k1 = signedCurvature(positiveLength(ctx, g, "Radius"), ctx.attr(g, "IsCCW").isTrue());
  } else if (name == "IFCTRANSITIONCURVESEGMENT2D") {
    h.kind = HorizontalSegment::Kind::kTransition;
    auto curvature = [&](std::string_view radius, std::string_view ccw) {
      // An absent radius is an infinite one: the straight end of the transition.
      return ctx.attr(g, radius).isNull() ? 0.0
                                          : signedCurvature(positiveLength(ctx, g, radius), ctx.attr(g, ccw).isTrue());
    };
    h.k0 = curvature("StartRadius", "IsStartRadiusCCW");
    h.k1 = curvature("EndRadius", "IsEndRadiusCCW");
    static const std::pair<const char*, TransitionType> kTypes[] = {
        {"CLOTHOIDCURVE", TransitionType::kClothoid},      {"BIQUADRATICPARABOLA", TransitionType::kBiquadraticParabola},
        {"BLOSSCURVE", TransitionType::kBloss},            {"COSINECURVE", TransitionType::kCosine},
        {"CUBICPARABOLA", TransitionType::kCubicParabola}, {"SINECURVE", TransitionType::kSine}};
    // The type is matched upper-cased, so its case in the file does not matter. A type missing
    // from the table refuses the segment.
    const std::string type = upperCase(ctx.attr(g, "TransitionCurveType").text);
    const auto it = std::find_if(std::begin(kTypes), std::end(kTypes), [&](const auto& t) { return type == t.first; });
    if (it == std::end(kTypes)) throw BuildError{"unknown transition curve type"};
    h.transition = it->second;
  } else {
    throw BuildError{"unknown horizontal segment"};
  }
  // For example, radius 10 over a length of 2000 would turn 200 rad, which is above kMaxTurning,
  // so the segment is refused.
  if (maxCurvature(h) * h.length > kMaxTurning) throw BuildError{"segment turns too often"};
  return h;
}

VerticalSegment readVerticalSegment(BuildContext& ctx, InstanceRef segment) {
  const std::string name = upperCase(ctx.entity(segment));
  VerticalSegment v;
  v.station = required(ctx, segment, "StartDistAlong");
  v.length = positiveLength(ctx, segment, "HorizontalLength");
  v.height = required(ctx, segment, "StartHeight");
  v.gradient = required(ctx, segment, "StartGradient");
  if (std::abs(v.station) > kMaxLength || std::abs(v.height) > kMaxLength || std::abs(v.gradient) > 1e6)
    throw BuildError{"vertical segment out of range"};
  // A crest (IsConvex) gets a negative radius or parabola constant, which bends heights downwards
  // in evaluateVertical.
  const double sign = ctx.attr(segment, "IsConvex").isTrue() ? -1.0 : 1.0;
  if (name == "IFCALIGNMENT2DVERSEGLINE") {
    v.kind = VerticalSegment::Kind::kLine;
  } else if (name == "IFCALIGNMENT2DVERSEGCIRCULARARC") {
    v.kind = VerticalSegment::Kind::kArc;
    v.radius = sign * positiveLength(ctx, segment, "Radius");
    // The arc must stay a graph over the segment: no point of it vertical.
    const double r = std::abs(v.radius), g = v.gradient;
    // The circle is a function of distance only within r of its centre's abscissa cu, so both ends
    // of the segment must lie strictly inside that range. For example, a sag with r = 1000 and
    // gradient 0.02 has cu ≈ -20.0, so its length must stay below about 980.
    const double cu = sign * r * -g / std::sqrt(1 + g * g);  // centre's abscissa from the start
    if (std::abs(cu) >= r || std::abs(v.length - cu) >= r) throw BuildError{"vertical arc too short for its segment"};
  } else if (name == "IFCALIGNMENT2DVERSEGPARABOLICARC") {
    v.kind = VerticalSegment::Kind::kParabola;
    v.radius = sign * positiveLength(ctx, segment, "ParabolaConstant");
  } else {
    throw BuildError{"unknown vertical segment"};
  }
  return v;
}

}  // namespace

PlanPoint evaluateHorizontal(const HorizontalSegment& h, double s) {
  switch (h.kind) {
    case HorizontalSegment::Kind::kLine:
      return {h.x + s * std::cos(h.heading), h.y + s * std::sin(h.heading), h.heading};
    case HorizontalSegment::Kind::kArc: {
      const double k = h.k0;
      if (k == 0.0) return {h.x + s * std::cos(h.heading), h.y + s * std::sin(h.heading), h.heading};
      // Closed form of the arc. With heading 0, k = 0.01 and s = 157.08 (a quarter turn), the arc
      // ends 100 along and 100 across, with heading π/2.
      const double t = h.heading + k * s;
      return {h.x + (std::sin(t) - std::sin(h.heading)) / k, h.y - (std::cos(t) - std::cos(h.heading)) / k, t};
    }
    case HorizontalSegment::Kind::kTransition:
      return transitionPoint(h, s);
  }
  return {};
}

double evaluateVertical(const VerticalSegment& v, double station, double* gradient) {
  const double d = station - v.station;
  double h = v.height + v.gradient * d, g = v.gradient;
  if (v.kind == VerticalSegment::Kind::kParabola) {
    // For example, R = 5000, g = 0.01 and d = 100 give a rise of 1 + 1 = 2 over the start height
    // and a gradient of 0.03.
    h += d * d / (2 * v.radius);
    g += d / v.radius;
  } else if (v.kind == VerticalSegment::Kind::kArc) {
    // Centre at the radius from the start, along the start's normal (up for a sag, down for a crest).
    const double r = std::abs(v.radius), side = v.radius > 0 ? 1.0 : -1.0;
    const double n = std::sqrt(1 + v.gradient * v.gradient);
    const double cu = side * r * -v.gradient / n, ch = v.height + side * r / n;
    // du is clamped to the circle's width, so the root stays real for any station. Where the root
    // is zero the curve is vertical, and the start gradient is reported instead. At d = 0 these
    // formulas give back the start height and gradient.
    const double du = std::clamp(d - cu, -r, r);
    const double root = std::sqrt(std::max(r * r - du * du, 0.0));
    h = ch - side * root;
    g = root > 0 ? side * du / root : v.gradient;
  }
  if (gradient) *gradient = g;
  return h;
}

namespace {

// Heights of a vertical layout: the segment holding the station (the last one starting at or
// before it; before the first, the first), each going on straight beyond its end.
double layoutHeight(const std::vector<VerticalSegment>& vertical, double station, double* gradient) {
  // Relies on a non-empty layout sorted by station, as readAlignment leaves it. A gap between
  // segments is bridged by extending the earlier segment along its end gradient.
  auto it = std::upper_bound(vertical.begin(), vertical.end(), station,
                             [](double st, const VerticalSegment& v) { return st < v.station; });
  const VerticalSegment& v = it == vertical.begin() ? vertical.front() : *(it - 1);
  if (station < v.station) {
    if (gradient) *gradient = v.gradient;
    return v.height + v.gradient * (station - v.station);
  }
  if (station <= v.station + v.length) return evaluateVertical(v, station, gradient);
  double g = 0;
  const double end = evaluateVertical(v, v.station + v.length, &g);
  if (gradient) *gradient = g;
  return end + g * (station - v.station - v.length);
}

}  // namespace

double Alignment::length() const {
  double total = 0;
  for (const HorizontalSegment& h : horizontal) total += h.length;
  return total;
}

CurveFrame Alignment::frame(double s) const {
  CurveFrame f;
  if (horizontal.empty()) return f;
  // Segment holding s (by the start distances readAlignment keeps; computed here otherwise);
  // before the start and after the end, along the end tangents.
  std::vector<double> computed;
  if (starts.size() != horizontal.size()) {
    for (std::size_t k = 0; k < horizontal.size(); ++k)
      computed.push_back(k == 0 ? 0.0 : computed[k - 1] + horizontal[k - 1].length);
  }
  const std::vector<double>& at = starts.size() == horizontal.size() ? starts : computed;
  // The index is that of the last segment starting at or before s, clamped to the first segment.
  const std::ptrdiff_t found = std::upper_bound(at.begin(), at.end(), s) - at.begin() - 1;
  const std::size_t i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(found, 0));
  const double start = at[i];
  const HorizontalSegment& h = horizontal[i];
  double local = s - start;
  double extra = 0;
  // Outside the plan, the point moves along the end tangent by the overshoot. For example, with a
  // total length of 500, s = 520 evaluates the last segment at its end and adds 20 along its
  // tangent, and s = -10 steps 10 back from the start.
  if (local < 0 && i == 0) {
    extra = local;
    local = 0;
  } else if (local > h.length) {
    extra = local - h.length;
    local = h.length;
  }
  const PlanPoint p = evaluateHorizontal(h, local);
  f.tangent = {std::cos(p.heading), std::sin(p.heading), 0};
  f.normal = {-f.tangent.y, f.tangent.x, 0};
  f.point = Vec3{p.x, p.y, 0} + f.tangent * extra;
  // Vertical stations are absolute, so start_station is added to the plan distance. Without a
  // vertical layout, z stays 0.
  if (!vertical.empty()) f.point.z = layoutHeight(vertical, start_station + s, &f.gradient);
  return f;
}

// Converts a distance along the sloped profile into a plan distance. It integrates sqrt(1 + g²)
// over plan distance until the total reaches `along`. For example, with a constant gradient of
// 0.75 the factor is 1.25, so along = 125 gives 100.
double Alignment::planDistance(double along) const {
  if (vertical.empty()) return along;
  auto slope = [&](double s) {
    double g = 0;
    layoutHeight(vertical, start_station + s, &g);
    return std::sqrt(1 + g * g);
  };
  // Negative distances, and distances past the last mark, are divided by the slope factor at that
  // boundary.
  if (along <= 0) return along / slope(0);
  // Pieces between the vertical breakpoints (each split in eight), then bisection inside the piece
  // that holds the distance; beyond the last breakpoint the gradient is constant.
  std::vector<double> marks;
  // Marks are plan distances from the alignment start. Those at or before the running position are
  // skipped, so nothing before 0 is integrated.
  for (const VerticalSegment& v : vertical)
    for (int k = 0; k <= 8; ++k) marks.push_back(v.station - start_station + v.length * k / 8);
  std::sort(marks.begin(), marks.end());
  double s = 0, done = 0;
  for (double m : marks) {
    if (m <= s) continue;
    const double piece = gauss(slope, s, m, 1);
    if (done + piece >= along) {
      double lo = s, hi = m;
      // Sixty halvings shrink the interval below double precision. Each step integrates again from
      // the piece start.
      for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        (done + gauss(slope, s, mid, 1) < along ? lo : hi) = mid;
      }
      return 0.5 * (lo + hi);
    }
    done += piece;
    s = m;
  }
  return s + (along - done) / slope(s);
}

// Collects plan distances that need a station: 0, the end of each horizontal segment, the splits
// ctx.arcSegments asks for on curved ones, and the ends and splits of each vertical segment
// shifted by start_station. max_points is checked on the running count before each segment is
// added. Values within 1e-9 · (1 + |a|) of the kept one merge, so near 100 a gap of 5e-8 merges
// while a gap of 1e-6 stays.
std::vector<double> Alignment::samples(const BuildContext& ctx, std::size_t max_points) const {
  std::vector<double> out{0.0};
  double start = 0;
  for (const HorizontalSegment& h : horizontal) {
    int n = 1;
    const double k = maxCurvature(h);
    if (k > 0) n = ctx.arcSegments(1 / k, k * h.length);
    if (h.kind == HorizontalSegment::Kind::kTransition) n = std::max(n, 2);
    if (out.size() + static_cast<std::size_t>(n) > max_points) throw BuildError{"alignment needs too many points"};
    for (int j = 1; j <= n; ++j) out.push_back(start + h.length * j / n);
    start += h.length;
  }
  for (const VerticalSegment& v : vertical) {
    int n = 1;
    if (v.kind != VerticalSegment::Kind::kLine)
      n = ctx.arcSegments(std::abs(v.radius), v.length / std::abs(v.radius) + 1e-12);
    if (out.size() + static_cast<std::size_t>(n) > max_points) throw BuildError{"alignment needs too many points"};
    for (int j = 0; j <= n; ++j) out.push_back(v.station - start_station + v.length * j / n);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end(), [](double a, double b) { return b - a <= 1e-9 * (1 + std::abs(a)); }),
            out.end());
  return out;
}

// Reads Horizontal.Segments in file order, recording each start as the sum of the earlier lengths,
// and then reads the optional Vertical layout. Anything but an IfcAlignmentCurve, or an alignment
// without plan segments, throws BuildError.
Alignment readAlignment(BuildContext& ctx, InstanceRef curve) {
  if (upperCase(ctx.entity(curve)) != "IFCALIGNMENTCURVE") throw BuildError{"not an alignment curve"};
  Alignment a;
  const InstanceRef horizontal = ctx.ref(curve, "Horizontal");
  a.start_station = optionalNumber(ctx, horizontal, "StartDistAlong", 0.0);
  if (std::abs(a.start_station) > kMaxLength) throw BuildError{"start distance out of range"};
  for (InstanceRef s : ctx.refs(horizontal, "Segments")) {
    a.starts.push_back(a.horizontal.empty() ? 0.0 : a.starts.back() + a.horizontal.back().length);
    a.horizontal.push_back(readHorizontalSegment(ctx, s));
  }
  if (a.horizontal.empty()) throw BuildError{"alignment without horizontal segments"};
  if (const InstanceRef vertical = ctx.ref(curve, "Vertical"))
    for (InstanceRef s : ctx.refs(vertical, "Segments")) a.vertical.push_back(readVerticalSegment(ctx, s));
  // The stable sort keeps file order among segments that start at the same station. layoutHeight's
  // binary search needs this order.
  std::stable_sort(a.vertical.begin(), a.vertical.end(),
                   [](const VerticalSegment& x, const VerticalSegment& y) { return x.station < y.station; });
  return a;
}

namespace {

struct DistanceValues {
  // s is the plan distance. lateral is measured along the left normal, vertical along world z, and
  // longitudinal along the plan tangent.
  double s = 0, lateral = 0, vertical = 0, longitudinal = 0;
};

DistanceValues readDistance(BuildContext& ctx, const Alignment& a, InstanceRef expression) {
  if (!expression) throw BuildError{"distance expression missing"};
  DistanceValues d;
  const double along = required(ctx, expression, "DistanceAlong");
  if (std::abs(along) > kMaxLength) throw BuildError{"distance along out of range"};
  const Value horizontal = ctx.attr(expression, "AlongHorizontal");
  // An absent or true AlongHorizontal means the distance is already a plan distance. False
  // converts it from a distance along the sloped profile.
  d.s = horizontal.isNull() || horizontal.isTrue() ? along : a.planDistance(along);
  d.lateral = optionalNumber(ctx, expression, "OffsetLateral", 0.0);
  d.vertical = optionalNumber(ctx, expression, "OffsetVertical", 0.0);
  d.longitudinal = optionalNumber(ctx, expression, "OffsetLongitudinal", 0.0);
  for (double v : {d.lateral, d.vertical, d.longitudinal})
    if (std::abs(v) > kMaxLength) throw BuildError{"offset out of range"};
  return d;
}

CurveFrame offsetFrame(const Alignment& a, const DistanceValues& d) {
  CurveFrame f = a.frame(d.s);
  f.point += f.normal * d.lateral + Vec3{0, 0, d.vertical} + f.tangent * d.longitudinal;
  return f;
}

}  // namespace

CurveFrame distanceFrame(BuildContext& ctx, const Alignment& alignment, InstanceRef expression) {
  return offsetFrame(alignment, readDistance(ctx, alignment, expression));
}

InstanceRef alignmentOfCurve(BuildContext& ctx, InstanceRef curve) {
  // A linear search over every IfcAlignment. The first whose Axis is this curve is returned, and a
  // null ref means none.
  for (InstanceRef a : ctx.model().instancesOf("IfcAlignment"))
    if (ctx.ref(a, "Axis") == curve) return a;
  return {};
}

// If reading the alignment or the distance throws BuildError, the failure is counted under the
// placement's entity and false is returned with `out` unchanged.
bool linearPlacement(BuildContext& ctx, InstanceRef placement, Transform& out) {
  try {
    const Alignment a = readAlignment(ctx, ctx.ref(placement, "PlacementRelTo"));
    const CurveFrame f = distanceFrame(ctx, a, ctx.ref(placement, "Distance"));
    const Vec3 up{0, 0, 1};
    Vec3 x = f.tangent, z = up;
    if (const InstanceRef o = ctx.ref(placement, "Orientation")) {
      Vec3 lateral, vertical;
      if (readDirection(ctx, ctx.ref(o, "LateralAxisDirection"), lateral) &&
          readDirection(ctx, ctx.ref(o, "VerticalAxisDirection"), vertical)) {
        // The directions are given in the alignment's frame (tangent, left normal, up) and mapped
        // to world here. Unless both are readable, the axes stay tangent and up.
        auto world = [&](const Vec3& v) { return f.tangent * v.x + f.normal * v.y + up * v.z; };
        z = normalized(world(vertical));
        x = cross(world(lateral), z);
      }
    }
    // If lateral and vertical are parallel, the cross product vanishes and axisPlacement3d gets no
    // x axis.
    out = axisPlacement3d(f.point, &z, length(x) > 1e-12 ? &x : nullptr);
    return true;
  } catch (const BuildError&) {
    ctx.diagnostics().countFailed(ctx.entity(placement));
    return false;
  }
}

namespace {

// Rings of a swept solid: rings[station][loop] are the loops of the cross-section there, with the
// point counts of `shape` (whose loops give the edge groups and the holes).
Mesh loftRings(const Profile& shape, const std::vector<std::vector<Loop3>>& rings) {
  // Each ring needs one loop per profile loop, with that loop's point count. For each pair of
  // consecutive stations, edge i of each loop becomes a quad split into (p, q, r) and (p, r, s).
  // Each end gets one cap face holding every outer loop together with all hole loops. The start
  // cap's loops are reversed, so the two caps wind opposite ways before orientOutward.
  Mesh mesh;
  if (rings.size() < 2) return mesh;
  for (std::size_t k = 0; k < shape.loops.size(); ++k) {
    const Polyline& loop = shape.loops[k].line;
    const std::size_t n = loop.points.size();
    if (n < 2) continue;
    // One face per edge group; on a closed loop whose last run joins the first, the same face.
    std::vector<std::uint32_t> faces(n);
    for (std::size_t i = 0; i < n; ++i) {
      // A new face starts wherever the edge group changes from the previous edge.
      const bool fresh = i == 0 || loop.groups[i] != loop.groups[i - 1];
      faces[i] = fresh ? addFace(mesh) : faces[i - 1];
    }
    for (std::size_t j = 0; j + 1 < rings.size(); ++j) {
      const Loop3 &a = rings[j][k], &b = rings[j + 1][k];
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t i1 = (i + 1) % n;
        const std::uint32_t p = addVertex(mesh, a[i]), q = addVertex(mesh, a[i1]);
        const std::uint32_t r = addVertex(mesh, b[i1]), s = addVertex(mesh, b[i]);
        addTriangle(mesh, faces[i], p, q, r);
        addTriangle(mesh, faces[i], p, r, s);
      }
    }
  }
  for (const bool last : {false, true}) {
    const std::vector<Loop3>& ring = last ? rings.back() : rings.front();
    const std::uint32_t face = addFace(mesh);
    std::vector<Loop3> holes;
    for (std::size_t k = 0; k < shape.loops.size(); ++k)
      if (shape.loops[k].hole) holes.push_back(ring[k]);
    for (std::size_t k = 0; k < shape.loops.size(); ++k) {
      if (shape.loops[k].hole) continue;
      std::vector<Loop3> loops{ring[k]};
      loops.insert(loops.end(), holes.begin(), holes.end());
      if (!last)
        for (Loop3& l : loops) std::reverse(l.begin(), l.end());
      addPolygon(mesh, face, loops);
    }
  }
  orientOutward(mesh);
  return mesh;
}

// Cross-sections of a sectioned solid: closed profiles whose loops match the first one's in count,
// holes and points, so that corresponding points can be joined.
std::vector<Profile> readSections(BuildContext& ctx, InstanceRef item, std::size_t positions) {
  const std::vector<InstanceRef> refs = ctx.refs(item, "CrossSections");
  if (refs.size() < 2 || refs.size() != positions) throw BuildError{"cross sections and positions do not match"};
  std::vector<Profile> sections;
  for (InstanceRef r : refs) {
    sections.push_back(readProfile(ctx, r));
    const Profile& p = sections.back();
    const Profile& first = sections.front();
    if (p.loops.empty() || !p.closed) throw BuildError{"cross section without area"};
    // Each section is compared with the first: loop count, hole flags and point count per loop
    // must match. For example, a rectangle of 4 points against a circle of 24 is refused.
    bool same = p.loops.size() == first.loops.size();
    for (std::size_t k = 0; same && k < p.loops.size(); ++k)
      same = p.loops[k].hole == first.loops[k].hole && p.loops[k].line.points.size() == first.loops[k].line.points.size();
    if (!same) throw BuildError{"cross sections differ in their points"};
  }
  return sections;
}

void checkSize(std::size_t stations, const Profile& shape) {
  std::size_t points = 0;
  for (const auto& l : shape.loops) points += l.line.points.size();
  // Four vertices per point per station bound the side mesh. For example, 100 points over 10,000
  // stations give exactly 4,000,000 and pass, while one more station is refused.
  if (stations > kMaxStations || points * stations * 4 > kMaxSweepVertices) throw BuildError{"swept solid too large"};
}

}  // namespace

Mesh buildSectionedSolidHorizontal(BuildContext& ctx, InstanceRef item) {
  const Alignment a = readAlignment(ctx, ctx.ref(item, "Directrix"));
  const std::vector<InstanceRef> position_refs = ctx.refs(item, "CrossSectionPositions");
  const std::vector<Profile> sections = readSections(ctx, item, position_refs.size());
  std::vector<DistanceValues> positions;
  for (InstanceRef r : position_refs) {
    positions.push_back(readDistance(ctx, a, r));
    // Positions must not move backwards along the alignment. Equal positions are allowed and
    // produce no stretch.
    if (positions.size() > 1 && positions.back().s < positions[positions.size() - 2].s)
      throw BuildError{"cross sections not in order along the directrix"};
  }
  const Value fixed_value = ctx.attr(item, "FixedAxisVertical");
  // An absent or true FixedAxisVertical keeps sections upright, with y along world z and x along
  // the plan normal.
  const bool fixed = fixed_value.isNull() || fixed_value.isTrue();
  // Stations: every section and the directrix's own sample points between them.
  const std::vector<double> marks = a.samples(ctx, kMaxStations);
  struct Station {
    std::size_t section;  // interpolate between section and section + 1
    double t;
  };
  std::vector<Station> stations;
  for (std::size_t i = 0; i + 1 < positions.size(); ++i) {
    const double s0 = positions[i].s, s1 = positions[i + 1].s;
    if (s1 - s0 <= ctx.pointTolerance()) continue;
    // Only the first stretch adds a t = 0 station. Each later stretch continues from the t = 1
    // station of the one before.
    if (stations.empty()) stations.push_back({i, 0.0});
    // Marks strictly inside the stretch, and more than the point tolerance from its ends, become
    // stations at t = (mark - s0) / (s1 - s0). For example, s0 = 0, s1 = 100 and a mark at 40 give
    // t = 0.4.
    for (auto it = std::upper_bound(marks.begin(), marks.end(), s0); it != marks.end() && *it < s1; ++it)
      if (*it - s0 > ctx.pointTolerance() && s1 - *it > ctx.pointTolerance()) stations.push_back({i, (*it - s0) / (s1 - s0)});
    stations.push_back({i, 1.0});
    checkSize(stations.size(), sections.front());
  }
  if (stations.size() < 2) return {};
  std::vector<std::vector<Loop3>> rings;
  for (const Station& st : stations) {
    const DistanceValues &d0 = positions[st.section], &d1 = positions[st.section + 1];
    auto mix = [&](double x, double y) { return x + (y - x) * st.t; };
    // The plan distance and the lateral and vertical offsets are interpolated linearly. The
    // longitudinal offset is set to 0.
    const DistanceValues d{mix(d0.s, d1.s), mix(d0.lateral, d1.lateral), mix(d0.vertical, d1.vertical), 0.0};
    const CurveFrame f = offsetFrame(a, d);
    Vec3 xaxis = f.normal, yaxis{0, 0, 1};
    if (!fixed) {  // the section upright to the 3D tangent
      // Tilted section: t3 is the 3D tangent, y is world up with its t3 component removed, and x =
      // y × t3.
      const Vec3 t3 = normalized(f.tangent + Vec3{0, 0, f.gradient});
      yaxis = normalized(Vec3{0, 0, 1} - t3 * t3.z);
      xaxis = cross(yaxis, t3);
    }
    const Profile &p0 = sections[st.section], &p1 = sections[st.section + 1];
    std::vector<Loop3> ring;
    for (std::size_t k = 0; k < p0.loops.size(); ++k) {
      Loop3 loop;
      const auto &q0 = p0.loops[k].line.points, &q1 = p1.loops[k].line.points;
      // Points are blended index by index, which works because readSections made the sections
      // match.
      for (std::size_t i = 0; i < q0.size(); ++i)
        loop.push_back(f.point + xaxis * mix(q0[i].x, q1[i].x) + yaxis * mix(q0[i].y, q1[i].y));
      ring.push_back(std::move(loop));
    }
    rings.push_back(std::move(ring));
  }
  Mesh mesh = loftRings(sections.front(), rings);
  mesh.tolerance = ctx.meshTolerance(length(boundingBox(mesh).size()));
  return mesh;
}

Mesh buildSectionedSpine(BuildContext& ctx, InstanceRef item) {
  // Each section stands at its position; between positions the surface is ruled, which is the
  // spine itself where its segments are straight (the form the spine's sections are given for).
  const std::vector<InstanceRef> position_refs = ctx.refs(item, "CrossSectionPositions");
  const std::vector<Profile> sections = readSections(ctx, item, position_refs.size());
  checkSize(sections.size(), sections.front());
  std::vector<std::vector<Loop3>> rings;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    // Each ring is one section's points mapped through its own placement, in position order, with
    // no stations added in between.
    const Transform t = readPlacement(ctx, position_refs[i]);
    std::vector<Loop3> ring;
    for (const auto& l : sections[i].loops) {
      Loop3 loop;
      for (const Vec3& p : l.line.points) loop.push_back(t.applyPoint(p));
      ring.push_back(std::move(loop));
    }
    rings.push_back(std::move(ring));
  }
  Mesh mesh = loftRings(sections.front(), rings);
  mesh.tolerance = ctx.meshTolerance(length(boundingBox(mesh).size()));
  return mesh;
}

}  // namespace ifcengine::geometry
