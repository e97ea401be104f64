/*
 * Builds parametric surfaces for boundary-representation faces from IFC surface entities, then
 * answers three questions about each one: the point at given parameters, the parameters nearest a
 * given point, and where mesh lines must cross each direction. readSurface looks up a reader by
 * the upper-cased entity name in a static table, and each reader returns a list of candidate
 * surfaces. Swept surfaces yield one candidate with their Position and, when that Position is not
 * the identity, a second one without it. Offset and bounded surfaces wrap or reuse the surfaces
 * read from their basis. The B-spline surface works out its distinct knots, periods and a coarse
 * sample grid once, in its constructor, and project later reuses that grid.
 */
#include "ifcengine/geometry/surfaces.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "ifcengine/geometry/parametric_curves.h"
#include "ifcengine/geometry/placement.h"
#include "ifcengine/geometry/profiles.h"

namespace ifcengine::geometry {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Caps the parameter lines of one direction. The B-spline stops gathering knots past 4 ×
// kMaxLines, uses one segment per span above kMaxLines, and thins its output to kMaxLines.
constexpr std::size_t kMaxLines = 1024;  // per direction of one face

double positiveModulo(double x, double m) {
  // fmod keeps the sign of x, so negative remainders are shifted up by m. For example, x = -1 and
  // m = 2π give about 5.283.
  const double r = std::fmod(x, m);
  return r < 0.0 ? r + m : r;
}
// atan2 gives (-π, π], which is moved into [0, 2π). For example, y = -1 and x = 0 give -π/2, which
// becomes 3π/2.
double angle(double y, double x) { return positiveModulo(std::atan2(y, x), kTwoPi); }

// n - 1 lines dividing (a, b) into n equal parts.
std::vector<double> uniformLines(double a, double b, int n) {
  std::vector<double> out;
  // For example, a = 0, b = 1 and n = 4 give 0.25, 0.5 and 0.75. An n of 1 or less gives no lines.
  for (int k = 1; k < n; ++k) out.push_back(a + (b - a) * k / n);
  return out;
}
std::vector<double> arcLines(const BuildContext& ctx, double radius, double a, double b) {
  // The context picks the segment count from the radius and the swept angle b - a. The lines then
  // sit at equal angle steps.
  return uniformLines(a, b, ctx.arcSegments(radius, b - a));
}
// Parameters strictly inside (a, b) of a curve's tessellation.
std::vector<double> inner(std::vector<double> ts, double a, double b) {
  // The margin scales with the span, so parameters within a billionth of either end count as the
  // box's own edges and are dropped. Sorting follows because callers may pass values out of order.
  const double margin = 1e-9 * (b - a);
  std::erase_if(ts, [&](double t) { return !(t > a + margin && t < b - margin); });
  std::sort(ts.begin(), ts.end());
  return ts;
}

// Rigid frames only (placements): the inverse is the transpose.
Vec3 toLocal(const Transform& f, const Vec3& p) {
  // Dotting with the three axes inverts the placement only because its axes are orthonormal.
  const Vec3 d = p - f.origin;
  return {dot(d, f.x), dot(d, f.y), dot(d, f.z)};
}

class PlaneSurface final : public Surface {
 public:
  explicit PlaneSurface(const Transform& f) : f_(f) { planar = true; }
  Vec3 point(const Uv& uv) const override { return f_.origin + f_.x * uv[0] + f_.y * uv[1]; }
  Uv project(const Vec3& p, const Uv*) const override {
    const Vec3 l = toLocal(f_, p);
    return {l.x, l.y};
  }
  // A plane needs no lines in either direction, since its edges alone give exact triangles.
  std::vector<double> lines(const BuildContext&, int, const UvBox&) const override { return {}; }

 private:
  Transform f_;
};

// Cylinder (slope 0) and cone: radius r + v * slope at height v.
class ConeSurface final : public Surface {
 public:
  ConeSurface(const Transform& f, double r, double slope) : f_(f), r_(r), slope_(slope) {
    period[0] = kTwoPi;
    // The radius r + v·slope reaches zero at the apex, so v is bounded there. For example, r = 2
    // and slope = 0.5 give lo[1] = -4.
    if (slope > 0.0) lo[1] = -r / slope;
    if (slope < 0.0) hi[1] = -r / slope;
  }
  Vec3 point(const Uv& uv) const override {
    const double rho = r_ + uv[1] * slope_;
    return f_.origin + f_.x * (rho * std::cos(uv[0])) + f_.y * (rho * std::sin(uv[0])) + f_.z * uv[1];
  }
  Uv project(const Vec3& p, const Uv*) const override {
    const Vec3 l = toLocal(f_, p);
    return {angle(l.y, l.x), l.z};
  }
  std::vector<double> lines(const BuildContext& ctx, int d, const UvBox& box) const override {
    // Along v the surface is a straight ruling, so only u needs lines.
    if (d == 1) return {};
    // The largest radius within the box's height range sets the arc spacing. The radius is linear
    // in v, so one of the two ends always holds it.
    const double rho = std::max(std::abs(r_ + box.lo[1] * slope_), std::abs(r_ + box.hi[1] * slope_));
    return arcLines(ctx, rho, box.lo[0], box.hi[0]);
  }

 private:
  Transform f_;
  double r_, slope_;
};

class SphereSurface final : public Surface {
 public:
  SphereSurface(const Transform& f, double r) : f_(f), r_(r) {
    period[0] = kTwoPi;
    // The latitude ends at the poles, and the longitude is periodic.
    lo[1] = -std::numbers::pi / 2;
    hi[1] = std::numbers::pi / 2;
  }
  Vec3 point(const Uv& uv) const override {
    const double c = r_ * std::cos(uv[1]);
    return f_.origin + f_.x * (c * std::cos(uv[0])) + f_.y * (c * std::sin(uv[0])) + f_.z * (r_ * std::sin(uv[1]));
  }
  Uv project(const Vec3& p, const Uv*) const override {
    const Vec3 l = toLocal(f_, p);
    return {angle(l.y, l.x), std::atan2(l.z, std::hypot(l.x, l.y))};
  }
  std::vector<double> lines(const BuildContext& ctx, int d, const UvBox& box) const override {
    if (d == 1) return arcLines(ctx, r_, box.lo[1], box.hi[1]);
    // The u lines follow the widest parallel in the box. If the box spans the equator, that
    // parallel is the equator itself; otherwise it is the latitude nearest zero. For example, a
    // box with v in [0.5, 1.0] uses a radius of r·cos 0.5, about 0.878r.
    const double nearest_equator = box.lo[1] <= 0.0 && box.hi[1] >= 0.0 ? 0.0 : std::min(std::abs(box.lo[1]), std::abs(box.hi[1]));
    return arcLines(ctx, r_ * std::cos(nearest_equator), box.lo[0], box.hi[0]);
  }

 private:
  Transform f_;
  double r_;
};

class TorusSurface final : public Surface {
 public:
  TorusSurface(const Transform& f, double major, double minor) : f_(f), major_(major), minor_(minor) {
    period = {kTwoPi, kTwoPi};
  }
  Vec3 point(const Uv& uv) const override {
    const double rho = major_ + minor_ * std::cos(uv[1]);
    return f_.origin + f_.x * (rho * std::cos(uv[0])) + f_.y * (rho * std::sin(uv[0])) + f_.z * (minor_ * std::sin(uv[1]));
  }
  Uv project(const Vec3& p, const Uv*) const override {
    const Vec3 l = toLocal(f_, p);
    return {angle(l.y, l.x), angle(l.z, std::hypot(l.x, l.y) - major_)};
  }
  std::vector<double> lines(const BuildContext& ctx, int d, const UvBox& box) const override {
    // Lines across u use the outer radius major + minor, which is the widest circle. Lines across
    // v use the tube radius.
    return d == 0 ? arcLines(ctx, major_ + minor_, box.lo[0], box.hi[0]) : arcLines(ctx, minor_, box.lo[1], box.hi[1]);
  }

 private:
  Transform f_;
  double major_, minor_;
};

// A sample range of a curve's parameter: its bounds, one period, or a stretch of a line.
std::pair<double, double> sampleRange(const ParamCurve& c) {
  if (c.period > 0.0) return {0.0, c.period};
  if (c.bounded()) return {c.lo, c.hi};
  // A curve that is neither periodic nor bounded, such as a line, is sampled over the parameter
  // stretch [-1, 1].
  return {-1.0, 1.0};
}

class RevolutionSurface final : public Surface {
 public:
  RevolutionSurface(std::unique_ptr<ParamCurve> curve, const Transform& f, const Vec3& origin, const Vec3& axis)
      : curve_(std::move(curve)), f_(f), a_(origin), k_(normalized(axis)) {
    period[0] = kTwoPi;
    if (curve_->period > 0.0) {
      period[1] = curve_->period;
    } else if (curve_->bounded()) {
      lo[1] = curve_->lo;
      hi[1] = curve_->hi;
    }
    // Crossing with x gives a vector perpendicular to the axis unless the axis is nearly parallel
    // to x (|k.x| ≥ 0.9). In that case y is crossed instead. e2_ then completes the frame about
    // k_.
    e1_ = normalized(std::abs(k_.x) < 0.9 ? cross(k_, Vec3{1, 0, 0}) : cross(k_, Vec3{0, 1, 0}));
    e2_ = cross(k_, e1_);
    // The half-plane of the swept curve: the angle of its point farthest from the axis.
    const auto [t0, t1] = sampleRange(*curve_);
    // Nine samples are taken. The first one has a length of at least 0 > -1, so theta0_ is always
    // set from a sample; if every sample lies on the axis, it is the angle of a zero vector.
    double best = -1.0;
    for (int i = 0; i <= 8; ++i) {
      const Vec3 r = radial(curve_->point(t0 + (t1 - t0) * i / 8));
      if (length(r) > best) {
        best = length(r);
        theta0_ = angle(dot(r, e2_), dot(r, e1_));
      }
    }
  }
  Vec3 point(const Uv& uv) const override {
    // The axial part h stays fixed while the radial part r is turned by u about k_ (r cos u + k×r
    // sin u). So u = 0 is the swept curve itself, and the result is then placed by f_.
    const Vec3 c = curve_->point(uv[1]) - a_;
    const double h = dot(c, k_);
    const Vec3 r = c - k_ * h;
    return f_.applyPoint(a_ + k_ * h + r * std::cos(uv[0]) + cross(k_, r) * std::sin(uv[0]));
  }
  Uv project(const Vec3& p, const Uv*) const override {
    const Vec3 q = toLocal(f_, p) - a_;
    const double h = dot(q, k_);
    const Vec3 r = q - k_ * h;
    const double rho = length(r);
    // A point on the axis has no angle of its own, so it takes the curve's half-plane angle.
    const double theta = rho > 0.0 ? angle(dot(r, e2_), dot(r, e1_)) : theta0_;
    // Turned into the curve's half-plane, the point lies on the curve.
    const Vec3 in_plane = a_ + k_ * h + (e1_ * std::cos(theta0_) + e2_ * std::sin(theta0_)) * rho;
    const double v = curve_->project(in_plane);
    const Vec3 rc = radial(curve_->point(v));
    const double theta_c = length(rc) > 0.0 ? angle(dot(rc, e2_), dot(rc, e1_)) : theta0_;
    // u is measured from the curve point at v, not from e1_, matching point(). For example, theta
    // = 1.0 and theta_c = 5.0 give (1 − 5) mod 2π ≈ 2.283.
    return {positiveModulo(theta - theta_c, kTwoPi), v};
  }
  std::vector<double> lines(const BuildContext& ctx, int d, const UvBox& box) const override {
    // The curve's own tessellation parameters serve twice: directly as v lines, and as samples for
    // the largest radius, which spaces the u arcs.
    const std::vector<double> ts = curve_->params(ctx, box.lo[1], box.hi[1]);
    if (d == 1) return inner(ts, box.lo[1], box.hi[1]);
    double rho = 0.0;
    for (double t : ts) rho = std::max(rho, length(radial(curve_->point(t))));
    return arcLines(ctx, rho, box.lo[0], box.hi[0]);
  }

 private:
  // Removes the component along the axis through a_, leaving the offset perpendicular to the axis.
  Vec3 radial(const Vec3& local) const {
    const Vec3 c = local - a_;
    return c - k_ * dot(c, k_);
  }
  std::unique_ptr<ParamCurve> curve_;
  Transform f_;
  Vec3 a_, k_, e1_, e2_;
  double theta0_ = 0.0;
};

class ExtrusionSurface final : public Surface {
 public:
  ExtrusionSurface(std::unique_ptr<ParamCurve> curve, const Transform& f, const Vec3& direction)
      : curve_(std::move(curve)), f_(f), d_(normalized(direction)) {
    // u is periodic exactly when the curve is. Otherwise a bounded curve limits u to its own
    // range.
    period[0] = curve_->period;
    if (curve_->bounded() && !(curve_->period > 0.0)) {
      lo[0] = curve_->lo;
      hi[0] = curve_->hi;
    }
    // This curve point anchors the axial offset that project() subtracts.
    base_ = curve_->point(sampleRange(*curve_).first);
  }
  Vec3 point(const Uv& uv) const override { return f_.applyPoint(curve_->point(uv[0]) + d_ * uv[1]); }
  Uv project(const Vec3& p, const Uv*) const override {
    const Vec3 q = toLocal(f_, p);
    // q is slid along d_ into the plane through base_ normal to d_ before the curve projection. v
    // is then whatever offset along d_ remains from the curve point at u.
    const double u = curve_->project(q - d_ * dot(q - base_, d_));
    return {u, dot(q - curve_->point(u), d_)};
  }
  std::vector<double> lines(const BuildContext& ctx, int d, const UvBox& box) const override {
    // The extrusion direction is straight, so v needs no lines.
    if (d == 1) return {};
    return inner(curve_->params(ctx, box.lo[0], box.hi[0]), box.lo[0], box.hi[0]);
  }

 private:
  std::unique_ptr<ParamCurve> curve_;
  Transform f_;
  Vec3 d_, base_;
};

class BSplineSurfaceImpl final : public Surface {
 public:
  BSplineSurfaceImpl(const BuildContext& ctx, BSplineSurface s) : s_(std::move(s)), tolerance_(ctx.pointTolerance()) {
    dom_lo_ = {s_.loU(), s_.loV()};
    dom_hi_ = {s_.hiU(), s_.hiV()};
    for (int d = 0; d < 2; ++d) {
      const std::vector<double>& knots = d == 0 ? s_.knots_u : s_.knots_v;
      const std::size_t p = static_cast<std::size_t>(d == 0 ? s_.degree_u : s_.degree_v);
      const std::size_t count = d == 0 ? s_.count_u : s_.count_v;
      // Only knots from index degree to count bound the domain, and repeats are skipped. For
      // example, degree 2, count 4 and knots [0,0,0,1,2,2,2] give 0, 1, 2.
      for (std::size_t k = p; k <= count; ++k)
        if (k == p || knots[k] > knots_[d].back()) knots_[d].push_back(knots[k]);
      // dom_lo_ and dom_hi_ must be set before closes() runs, because it samples along the whole
      // domain.
      if (closes(ctx, d)) {
        period[d] = dom_hi_[d] - dom_lo_[d];
      } else {
        lo[d] = dom_lo_[d];
        hi[d] = dom_hi_[d];
      }
    }
    // A coarse grid of samples to start projections from.
    for (int d = 0; d < 2; ++d) grid_n_[d] = std::clamp<std::size_t>(2 * knots_[d].size() + 1, 9, 33);
    for (std::size_t i = 0; i < grid_n_[0]; ++i)
      for (std::size_t j = 0; j < grid_n_[1]; ++j) {
        const Uv uv = gridUv(i, j);
        grid_.push_back(point(uv));
      }
  }
  Vec3 point(const Uv& uv) const override {
    Uv w = uv;
    for (int d = 0; d < 2; ++d)
      if (period[d] > 0.0) w[d] = dom_lo_[d] + positiveModulo(uv[d] - dom_lo_[d], period[d]);
    return s_.point(w[0], w[1]);
  }
  Uv project(const Vec3& p, const Uv* hint) const override {
    Uv best{};
    double best_d = std::numeric_limits<double>::infinity();
    auto consider = [&](const Uv& start) {
      const Uv uv = newton(p, start);
      const Vec3 e = point(uv) - p;
      if (dot(e, e) < best_d) {
        best_d = dot(e, e);
        best = uv;
      }
    };
    // Without a hint best_d stays infinite, so the nearest grid sample is always tried. With a
    // hint, the grid is tried only if the hinted result misses by more than the point tolerance
    // (the comparison is on squared distances).
    if (hint) consider(*hint);
    if (best_d > tolerance_ * tolerance_) {
      std::size_t k = 0;
      double kd = std::numeric_limits<double>::infinity();
      for (std::size_t i = 0; i < grid_.size(); ++i)
        if (const double d = dot(grid_[i] - p, grid_[i] - p); d < kd) {
          kd = d;
          k = i;
        }
      // The flat index k is turned back into grid coordinates the same way the constructor laid
      // them out.
      consider(gridUv(k / grid_n_[1], k % grid_n_[1]));
    }
    return best;
  }
  std::vector<double> lines(const BuildContext& ctx, int d, const UvBox& box) const override;

 private:
  Uv gridUv(std::size_t i, std::size_t j) const {
    return {dom_lo_[0] + (dom_hi_[0] - dom_lo_[0]) * static_cast<double>(i) / static_cast<double>(grid_n_[0] - 1),
            dom_lo_[1] + (dom_hi_[1] - dom_lo_[1]) * static_cast<double>(j) / static_cast<double>(grid_n_[1] - 1)};
  }
  // Opposite edges of the domain meet: the direction is periodic.
  bool closes(const BuildContext& ctx, int d) const {
    double size = 0.0;
    // The largest absolute control coordinate scales the closing tolerance to the model's size.
    for (const Vec3& c : s_.control) size = std::max({size, std::abs(c.x), std::abs(c.y), std::abs(c.z)});
    bool moves = false;
    for (int i = 0; i <= 8; ++i) {
      const double t = dom_lo_[1 - d] + (dom_hi_[1 - d] - dom_lo_[1 - d]) * i / 8;
      Uv a{}, b{};
      a[d] = dom_lo_[d], b[d] = dom_hi_[d], a[1 - d] = b[1 - d] = t;
      const Vec3 pa = s_.point(a[0], a[1]), pb = s_.point(b[0], b[1]);
      // Both edges must meet at all nine sample lines across the other direction, or the direction
      // is open.
      if (length(pa - pb) > ctx.pointTolerance() + 1e-9 * size) return false;
      Uv m = a;
      m[d] = (dom_lo_[d] + dom_hi_[d]) / 2;
      // The midpoint check rules out a direction that collapses to a single point along every
      // line. That would meet at the edges without actually closing.
      moves = moves || length(s_.point(m[0], m[1]) - pa) > ctx.pointTolerance();
    }
    return moves;
  }
  // Gauss-Newton on |S(uv) - p|^2 with derivatives by central differences; periodic directions
  // run free (point() wraps them), the others stay in the domain.
  Uv newton(const Vec3& p, Uv uv) const {
    for (int it = 0; it < 30; ++it) {
      Vec3 der[2];
      for (int d = 0; d < 2; ++d) {
        // The step is relative to the domain. Clamping keeps open directions inside it, so the
        // divisor uses the actual gap b − a and not 2h.
        const double h = 1e-6 * (dom_hi_[d] - dom_lo_[d]);
        Uv a = uv, b = uv;
        a[d] -= h;
        b[d] += h;
        clampUv(a);
        clampUv(b);
        der[d] = (point(b) - point(a)) / (b[d] - a[d]);
      }
      const Vec3 r = point(uv) - p;
      const double a11 = dot(der[0], der[0]), a12 = dot(der[0], der[1]), a22 = dot(der[1], der[1]);
      const double g1 = -dot(der[0], r), g2 = -dot(der[1], r);
      // A tiny damping, scaled by the trace of the 2×2 normal matrix, keeps a nearly singular
      // system solvable. Cramer's rule then gives the step.
      const double damp = 1e-12 * (a11 + a22);
      const double det = (a11 + damp) * (a22 + damp) - a12 * a12;
      // A zero or NaN determinant stops the search at the current uv.
      if (!(std::abs(det) > 0.0)) break;
      Uv step{((a22 + damp) * g1 - a12 * g2) / det, ((a11 + damp) * g2 - a12 * g1) / det};
      // Steps no longer than a quarter of the domain keep the search near its start.
      for (int d = 0; d < 2; ++d) step[d] = std::clamp(step[d], -(dom_hi_[d] - dom_lo_[d]) / 4, (dom_hi_[d] - dom_lo_[d]) / 4);
      const Uv before = uv;
      uv[0] += step[0];
      uv[1] += step[1];
      clampUv(uv);
      // A non-finite update returns the last finite parameters.
      if (!std::isfinite(uv[0]) || !std::isfinite(uv[1])) return before;
      // Convergence is reached when both parameters move by at most 1e-13 of their domain.
      // Otherwise the search stops after 30 iterations.
      if (std::abs(uv[0] - before[0]) <= 1e-13 * (dom_hi_[0] - dom_lo_[0]) &&
          std::abs(uv[1] - before[1]) <= 1e-13 * (dom_hi_[1] - dom_lo_[1]))
        break;
    }
    return uv;
  }
  void clampUv(Uv& uv) const {
    for (int d = 0; d < 2; ++d)
      if (!(period[d] > 0.0)) uv[d] = std::clamp(uv[d], dom_lo_[d], dom_hi_[d]);
  }
  // Segments one knot span of direction d needs: the most over a few lines across the box,
  // each taken as an arc of its sampled length and turning.
  int spanSegments(const BuildContext& ctx, int d, double k0, double k1, const UvBox& box) const {
    const int degree = d == 0 ? s_.degree_u : s_.degree_v;
    // Samples per span are 2·degree + 2, clamped to 4..16. For example, degree 3 gives 8.
    const int m = std::clamp(2 * degree + 2, 4, 16);
    int most = 1;
    // Five lines spread evenly across the box in the other direction are tried, and the one
    // needing the most segments wins.
    for (int across = 0; across <= 4; ++across) {
      Uv uv{};
      uv[1 - d] = box.lo[1 - d] + (box.hi[1 - d] - box.lo[1 - d]) * across / 4;
      uv[d] = k0;
      Vec3 prev = point(uv), prev_dir;
      double turning = 0.0, len = 0.0;
      for (int i = 1; i <= m; ++i) {
        uv[d] = k0 + (k1 - k0) * i / m;
        const Vec3 q = point(uv);
        const double l = length(q - prev);
        if (l > 0.0) {
          const Vec3 dir = (q - prev) / l;
          // A zero prev_dir marks that there is no earlier chord yet. So turning sums the angles
          // between consecutive nonzero chords.
          if (prev_dir != Vec3{}) turning += std::acos(std::clamp(dot(prev_dir, dir), -1.0, 1.0));
          prev_dir = dir;
          len += l;
        }
        prev = q;
      }
      // m chords give only m − 1 angles between them, so the sum is scaled up to the whole span.
      turning *= static_cast<double>(m) / (m - 1);
      // The span is treated as an arc with radius length/turning. For example, a quarter circle of
      // radius 1 gives π/2 ÷ π/2 = 1. Straight spans add no segments.
      if (turning > 1e-9 && len > 0.0) most = std::max(most, ctx.arcSegments(len / turning, turning));
    }
    return most;
  }

  BSplineSurface s_;
  double tolerance_ = 0.0;
  Uv dom_lo_{}, dom_hi_{};
  std::vector<double> knots_[2];  // distinct knots of the domain, per direction
  std::size_t grid_n_[2] = {0, 0};
  std::vector<Vec3> grid_;
};

std::vector<double> BSplineSurfaceImpl::lines(const BuildContext& ctx, int d, const UvBox& box) const {
  // Knots over the box, repeated by the period in a periodic direction.
  const double a = box.lo[d], b = box.hi[d];
  std::vector<double> knots;
  const double P = period[d];
  // These are the periods that cover the box. For example, domain [0,1] (P = 1) and box [0.5, 2.3]
  // give offsets 0 through 2.
  const double first = P > 0.0 ? std::floor((a - dom_lo_[d]) / P) : 0.0;
  const double last = P > 0.0 ? std::floor((b - dom_lo_[d]) / P) : 0.0;
  for (double k = first; k <= last && knots.size() <= 4 * kMaxLines; ++k)
    for (double t : knots_[d]) {
      const double s = t + k * P;
      // The strict comparison drops the seam knot that repeats as the last knot of one period and
      // the first of the next.
      if (knots.empty() || s > knots.back()) knots.push_back(s);
    }
  std::vector<double> out;
  // Above kMaxLines knots, spans are not sampled, and each contributes only its starting knot.
  const bool sample = knots.size() <= kMaxLines;
  for (std::size_t i = 0; i + 1 < knots.size(); ++i) {
    const double k0 = knots[i], k1 = knots[i + 1];
    // Spans that lie wholly outside the box add nothing.
    if (k1 <= a || k0 >= b) continue;
    const int n = sample ? spanSegments(ctx, d, k0, k1, box) : 1;
    out.push_back(k0);
    for (double t : uniformLines(k0, k1, n)) out.push_back(t);
  }
  out = inner(std::move(out), a, b);
  if (out.size() > kMaxLines) {  // thinned evenly
    std::vector<double> thin;
    // Every (size/kMaxLines)-th line is kept. For example, 2048 lines keep every second one.
    for (std::size_t i = 0; i < kMaxLines; ++i) thin.push_back(out[i * out.size() / kMaxLines]);
    out = std::move(thin);
  }
  return out;
}

// --- Readers ---

using SurfaceList = std::vector<std::unique_ptr<Surface>>;
using SurfaceReader = SurfaceList (*)(BuildContext&, InstanceRef);

double positive(BuildContext& ctx, InstanceRef s, const char* name) {
  const double v = ctx.real(s, name);
  // NaN fails the > comparison, so it is rejected along with zero, negative and infinite values.
  if (!(v > 0.0) || !std::isfinite(v)) throw BuildError{std::string(name) + " not positive"};
  return v;
}

SurfaceList one(std::unique_ptr<Surface> s) {
  SurfaceList out;
  out.push_back(std::move(s));
  return out;
}

SurfaceList readPlane(BuildContext& ctx, InstanceRef s) {
  return one(std::make_unique<PlaneSurface>(readPlacement(ctx, ctx.ref(s, "Position"))));
}
SurfaceList readCylinder(BuildContext& ctx, InstanceRef s) {
  // A cylinder is a cone with slope 0, so its radius is constant.
  return one(std::make_unique<ConeSurface>(readPlacement(ctx, ctx.ref(s, "Position")), positive(ctx, s, "Radius"), 0.0));
}
SurfaceList readCone(BuildContext& ctx, InstanceRef s) {
  const double r = ctx.real(s, "Radius");
  // The semi-angle is brought to radians by the model's angle unit. It must lie strictly inside
  // (0, π/2) so that its tangent, the slope, is finite and positive. A radius of 0 puts the apex
  // at the Position.
  const double semi = ctx.real(s, "SemiAngle") * ctx.angleUnit();
  if (!(r >= 0.0) || !(semi > 0.0 && semi < std::numbers::pi / 2)) throw BuildError{"cone out of range"};
  return one(std::make_unique<ConeSurface>(readPlacement(ctx, ctx.ref(s, "Position")), r, std::tan(semi)));
}
SurfaceList readSphere(BuildContext& ctx, InstanceRef s) {
  return one(std::make_unique<SphereSurface>(readPlacement(ctx, ctx.ref(s, "Position")), positive(ctx, s, "Radius")));
}
SurfaceList readTorus(BuildContext& ctx, InstanceRef s) {
  return one(std::make_unique<TorusSurface>(readPlacement(ctx, ctx.ref(s, "Position")), positive(ctx, s, "MajorRadius"),
                                            positive(ctx, s, "MinorRadius")));
}

// The swept curve of a swept surface, read from its profile.
std::unique_ptr<ParamCurve> readSweptCurve(BuildContext& ctx, InstanceRef profile) {
  const std::string name = upperCase(ctx.entity(profile));
  // Open and arbitrary closed profiles sweep their curve directly, and the voids of a profile with
  // voids are not used.
  if (name == "IFCARBITRARYOPENPROFILEDEF" || name == "IFCCENTERLINEPROFILEDEF")
    return readParamCurve(ctx, ctx.ref(profile, "Curve"));
  if (name == "IFCARBITRARYCLOSEDPROFILEDEF" || name == "IFCARBITRARYPROFILEDEFWITHVOIDS")
    return readParamCurve(ctx, ctx.ref(profile, "OuterCurve"));
  // Any other profile is swept as the polyline of its first loop, and closed loops repeat their
  // first point to return to the start. Fewer than two points give no curve.
  const Profile p = readProfile(ctx, profile);
  if (p.loops.empty() || p.loops[0].line.points.size() < 2) return nullptr;
  std::vector<Vec3> points = p.loops[0].line.points;
  if (p.loops[0].line.closed) points.push_back(points.front());
  return makePolylineCurve(std::move(points));
}

// Swept surfaces: with the Position, then (when it moves anything) without it.
template <typename Make>
SurfaceList sweptCandidates(BuildContext& ctx, InstanceRef s, Make make) {
  SurfaceList out;
  const Transform f = readPlacement(ctx, ctx.ref(s, "Position"));
  // The curve is read again for each frame, because each surface takes ownership of its own curve.
  // An identity Position stops after the first pass, so only one candidate is made.
  for (const Transform& frame : {f, Transform{}}) {
    std::unique_ptr<ParamCurve> curve = readSweptCurve(ctx, ctx.ref(s, "SweptCurve"));
    // A missing curve empties the whole list, including a candidate already made.
    if (!curve) return {};
    out.push_back(make(std::move(curve), frame));
    if (f.isIdentity()) break;
  }
  return out;
}

SurfaceList readRevolution(BuildContext& ctx, InstanceRef s) {
  const InstanceRef axis = ctx.ref(s, "AxisPosition");
  const Vec3 origin = readPoint(ctx, ctx.ref(axis, "Location"));
  // dir starts as +z before readDirection is given it.
  Vec3 dir{0, 0, 1};
  readDirection(ctx, ctx.ref(axis, "Axis"), dir);
  // The lambda captures origin and dir by reference. That is sound because sweptCandidates calls
  // it before returning.
  return sweptCandidates(ctx, s, [&](std::unique_ptr<ParamCurve> c, const Transform& f) -> std::unique_ptr<Surface> {
    return std::make_unique<RevolutionSurface>(std::move(c), f, origin, dir);
  });
}

SurfaceList readExtrusion(BuildContext& ctx, InstanceRef s) {
  Vec3 dir{0, 0, 1};
  readDirection(ctx, ctx.ref(s, "ExtrudedDirection"), dir);
  return sweptCandidates(ctx, s, [&](std::unique_ptr<ParamCurve> c, const Transform& f) -> std::unique_ptr<Surface> {
    return std::make_unique<ExtrusionSurface>(std::move(c), f, dir);
  });
}

// Surfaces that only bound their basis (a face's own bounds trim it the same way): the basis.
SurfaceList readBasis(BuildContext& ctx, InstanceRef s) { return readSurface(ctx, ctx.ref(s, "BasisSurface")); }

// The basis moved along its normal by a distance; the nearest point of the basis is the foot of
// the offset point's normal, so projection goes through the basis.
class OffsetSurface final : public Surface {
 public:
  OffsetSurface(std::unique_ptr<Surface> basis, double distance) : basis_(std::move(basis)), d_(distance) {
    period = basis_->period;
    lo = basis_->lo;
    hi = basis_->hi;
    planar = basis_->planar;
  }
  // Moving along the basis's unit normal means a negative distance offsets to the other side.
  Vec3 point(const Uv& uv) const override { return basis_->point(uv) + surfaceNormal(*basis_, uv) * d_; }
  Uv project(const Vec3& p, const Uv* hint) const override { return basis_->project(p, hint); }
  std::vector<double> lines(const BuildContext& ctx, int d, const UvBox& box) const override {
    return basis_->lines(ctx, d, box);
  }

 private:
  std::unique_ptr<Surface> basis_;
  double d_;
};

SurfaceList readOffset(BuildContext& ctx, InstanceRef s) {
  const double d = ctx.real(s, "Distance");
  if (!std::isfinite(d)) throw BuildError{"offset distance not finite"};
  SurfaceList out;
  for (auto& basis : readSurface(ctx, ctx.ref(s, "BasisSurface")))
    out.push_back(d == 0.0 ? std::move(basis) : std::make_unique<OffsetSurface>(std::move(basis), d));
  return out;
}

std::vector<double> numbers(const Value& list) {
  std::vector<double> out;
  // NaN is given to v.number as the fallback value. Entries that are not integers become 0 in
  // integers() below.
  for (const Value& v : list.list) out.push_back(v.number(std::nan("")));
  return out;
}
std::vector<std::int64_t> integers(const Value& list) {
  std::vector<std::int64_t> out;
  for (const Value& v : list.list) out.push_back(v.kind == Value::Kind::kInteger ? v.integer : 0);
  return out;
}

SurfaceList readBSplineSurface(BuildContext& ctx, InstanceRef s) {
  BSplineSurface b;
  const std::int64_t du = ctx.attr(s, "UDegree").integer, dv = ctx.attr(s, "VDegree").integer;
  if (du < 1 || du > kMaxBSplineDegree || dv < 1 || dv > kMaxBSplineDegree) throw BuildError{"B-spline surface: degree out of range"};
  b.degree_u = static_cast<int>(du);
  b.degree_v = static_cast<int>(dv);
  const Value rows = ctx.attr(s, "ControlPointsList");
  b.count_u = rows.list.size();
  b.count_v = b.count_u > 0 ? rows.list[0].list.size() : 0;
  // Comparing against the limit divided by count_v checks the grid size without computing count_u
  // × count_v, which could overflow.
  if (b.count_u == 0 || b.count_v == 0 || b.count_u > kMaxBSplineControlPoints / b.count_v)
    throw BuildError{"B-spline surface: control grid size out of range"};
  b.control.reserve(b.count_u * b.count_v);
  for (const Value& row : rows.list) {
    // Each outer entry is one u row holding count_v points, so control is stored u-major.
    if (row.list.size() != b.count_v) throw BuildError{"B-spline surface: control grid is not rectangular"};
    for (const Value& p : row.list) {
      if (p.kind != Value::Kind::kRef) throw BuildError{"B-spline surface: control point missing"};
      b.control.push_back(readPoint(ctx, p.ref));
    }
  }
  const Value weights = ctx.attr(s, "WeightsData");
  // An empty WeightsData leaves the weights empty. Each row given must hold count_v values.
  for (const Value& row : weights.list) {
    if (row.list.size() != b.count_v) throw BuildError{"B-spline surface: weights do not fit"};
    for (double w : numbers(row)) b.weights.push_back(w);
  }
  // Each direction must expand to count + degree + 1 knots. For example, 4 points of degree 2 need
  // 7 knots.
  if (!expandKnots(numbers(ctx.attr(s, "UKnots")), integers(ctx.attr(s, "UMultiplicities")), b.degree_u,
                   b.count_u + static_cast<std::size_t>(b.degree_u) + 1, b.knots_u) ||
      !expandKnots(numbers(ctx.attr(s, "VKnots")), integers(ctx.attr(s, "VMultiplicities")), b.degree_v,
                   b.count_v + static_cast<std::size_t>(b.degree_v) + 1, b.knots_v))
    throw BuildError{"B-spline surface: knots do not fit"};
  // validateSurface returns an empty string when the surface passes, and otherwise the reason it
  // fails.
  if (const std::string why = validateSurface(b); !why.empty()) throw BuildError{"B-spline surface: " + why};
  return one(makeBSplineSurface(ctx, std::move(b)));
}

const std::unordered_map<std::string, SurfaceReader>& readers() {
  // The table is built once, on first use. Its keys are upper-case so that lookups match
  // regardless of the case of entity names. All three bounded-surface entities resolve to their
  // basis surface.
  static const std::unordered_map<std::string, SurfaceReader> table{
      {"IFCPLANE", readPlane},
      {"IFCCYLINDRICALSURFACE", readCylinder},
      {"IFCCONICALSURFACE", readCone},
      {"IFCSPHERICALSURFACE", readSphere},
      {"IFCTOROIDALSURFACE", readTorus},
      {"IFCSURFACEOFREVOLUTION", readRevolution},
      {"IFCSURFACEOFLINEAREXTRUSION", readExtrusion},
      {"IFCBSPLINESURFACEWITHKNOTS", readBSplineSurface},
      {"IFCRATIONALBSPLINESURFACEWITHKNOTS", readBSplineSurface},
      {"IFCRECTANGULARTRIMMEDSURFACE", readBasis},
      {"IFCCURVEBOUNDEDPLANE", readBasis},
      {"IFCCURVEBOUNDEDSURFACE", readBasis},
      {"IFCOFFSETSURFACE", readOffset},
  };
  return table;
}

}  // namespace

void UvBox::add(const Uv& p) {
  for (int d = 0; d < 2; ++d) {
    // The box starts inverted, with lo at +∞ and hi at −∞, so the first point added sets both
    // ends.
    lo[d] = std::min(lo[d], p[d]);
    hi[d] = std::max(hi[d], p[d]);
  }
}

Vec3 surfaceNormal(const Surface& s, const Uv& uv) {
  // Central differences, kept inside a bounded domain so that B-spline patches are not left.
  Vec3 du, dv;
  for (int d = 0; d < 2; ++d) {
    // The step grows with |uv|. For example, uv = 1000 gives h ≈ 1e-3. The difference is not
    // divided by the step because only its direction survives normalisation.
    const double h = 1e-6 * (1.0 + std::abs(uv[d]));
    Uv a = uv, b = uv;
    a[d] = std::isfinite(s.lo[d]) ? std::max(s.lo[d], uv[d] - h) : uv[d] - h;
    b[d] = std::isfinite(s.hi[d]) ? std::min(s.hi[d], uv[d] + h) : uv[d] + h;
    (d == 0 ? du : dv) = s.point(b) - s.point(a);
  }
  return normalized(cross(du, dv));
}

std::unique_ptr<Surface> makeBSplineSurface(const BuildContext& ctx, BSplineSurface s) {
  return std::make_unique<BSplineSurfaceImpl>(ctx, std::move(s));
}

std::vector<std::unique_ptr<Surface>> readSurface(BuildContext& ctx, InstanceRef surface) {
  // The guard spans the whole call, including the nested readSurface calls made by readBasis and
  // readOffset.
  BuildContext::NestingGuard guard(ctx);
  const std::string name = ctx.entity(surface);
  auto it = readers().find(upperCase(name));
  if (it == readers().end()) {
    // An unknown entity is counted by name unless the name is empty. The read then yields no
    // candidates.
    if (!name.empty()) ctx.diagnostics().countUnsupported(name);
    return {};
  }
  return it->second(ctx, surface);
}

}  // namespace ifcengine::geometry
