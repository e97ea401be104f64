/*
 * Checks B-spline curve and surface data and evaluates points on them. The validators return a
 * reason string, empty when the data is usable. Evaluation clamps the parameter into the knot
 * domain, finds the knot span with findSpan, and computes that span's degree+1 nonzero basis
 * functions with basisFunctions. It then divides the weighted sum of control points by the sum of
 * weights, which also handles rational splines. A surface applies the same steps in u and v over a
 * row-major control grid.
 */
#include "ifcengine/geometry/bspline.h"

#include <algorithm>
#include <cmath>

namespace ifcengine::geometry {
namespace {

bool finite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The knot vector must hold count+degree+1 non-decreasing finite values; degree 2 with 4 control
// points needs 7 knots.
std::string validateKnots(const std::vector<double>& knots, int degree, std::size_t count) {
  if (degree < 1 || degree > kMaxBSplineDegree) return "degree out of range";
  if (count < static_cast<std::size_t>(degree) + 1) return "too few control points";
  if (count > kMaxBSplineControlPoints) return "too many control points";
  if (knots.size() != count + static_cast<std::size_t>(degree) + 1) return "knot count does not fit";
  for (std::size_t i = 0; i < knots.size(); ++i) {
    if (!std::isfinite(knots[i])) return "knot not finite";
    if (i > 0 && knots[i] < knots[i - 1]) return "knots decrease";
  }
  // The domain runs from knots[degree] to knots[count] and must not be empty; for 0,0,0,1,2,2,2
  // with degree 2 and count 4, this is 0 to 2.
  if (!(knots[static_cast<std::size_t>(degree)] < knots[count])) return "empty knot domain";
  return {};
}

std::string validatePoints(const std::vector<Vec3>& control, const std::vector<double>& weights) {
  for (const Vec3& p : control)
    if (!finite(p)) return "control point not finite";
  if (!weights.empty()) {
    if (weights.size() != control.size()) return "weight count does not fit";
    for (double w : weights)
      if (!(w > 0.0) || !std::isfinite(w)) return "weight not positive";
  }
  return {};
}

}  // namespace

bool expandKnots(const std::vector<double>& values, const std::vector<std::int64_t>& multiplicities, int degree,
                 std::size_t expected, std::vector<double>& out) {
  out.clear();
  if (values.size() != multiplicities.size()) return false;
  std::size_t total = 0;
  for (std::int64_t m : multiplicities) {
    // Each multiplicity must be between 1 and degree+1, and together they must give exactly the
    // expected knot count before anything is written to out.
    if (m < 1 || m > degree + 1) return false;
    total += static_cast<std::size_t>(m);
  }
  if (total != expected) return false;
  out.reserve(total);
  for (std::size_t i = 0; i < values.size(); ++i) out.insert(out.end(), static_cast<std::size_t>(multiplicities[i]), values[i]);
  return true;
}

std::string validateCurve(const BSplineCurve& c) {
  std::string why = validateKnots(c.knots, c.degree, c.control.size());
  return why.empty() ? validatePoints(c.control, c.weights) : why;
}

std::string validateSurface(const BSplineSurface& s) {
  // Dividing instead of multiplying keeps count_u*count_v from overflowing; count_v is checked for
  // zero first.
  if (s.count_u == 0 || s.count_v == 0 || s.count_u > kMaxBSplineControlPoints / s.count_v)
    return "control grid size out of range";
  if (s.control.size() != s.count_u * s.count_v) return "control grid is not rectangular";
  std::string why = validateKnots(s.knots_u, s.degree_u, s.count_u);
  if (why.empty()) why = validateKnots(s.knots_v, s.degree_v, s.count_v);
  return why.empty() ? validatePoints(s.control, s.weights) : why;
}

std::size_t findSpan(const std::vector<double>& knots, int degree, std::size_t count, double u) {
  const std::size_t p = static_cast<std::size_t>(degree);
  auto first = knots.begin() + static_cast<std::ptrdiff_t>(p);
  auto last = knots.begin() + static_cast<std::ptrdiff_t>(count) + 1;
  // upper_bound over knots[degree..count] finds the first knot above u; the clamp and minus one
  // then give knots[span] ≤ u < knots[span+1]. With 0,0,0,1,2,2,2 and u = 1.5, upper_bound lands
  // at index 4, so span is 3.
  std::size_t span = static_cast<std::size_t>(std::upper_bound(first, last, u) - knots.begin());
  span = std::clamp(span, p + 1, count) - 1;
  while (span > p && knots[span] >= knots[span + 1]) --span;  // u at the domain's end
  return span;
}

// Fills basis[0..degree] using the triangular recurrence; the degree was checked against
// kMaxBSplineDegree, which bounds the local arrays.
void basisFunctions(const std::vector<double>& knots, int degree, std::size_t span, double u, double* basis) {
  // left[j] = u - U_{span+1-j}, right[j] = U_{span+j} - u; the denominators are at least the
  // width of the span, which is not empty.
  double left[kMaxBSplineDegree + 1], right[kMaxBSplineDegree + 1];
  basis[0] = 1.0;
  for (int j = 1; j <= degree; ++j) {
    left[j] = u - knots[span + 1 - static_cast<std::size_t>(j)];
    right[j] = knots[span + static_cast<std::size_t>(j)] - u;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      const double t = basis[r] / (right[r + 1] + left[j - r]);
      basis[r] = saved + right[r + 1] * t;
      saved = left[j - r] * t;
    }
    basis[j] = saved;
  }
}

Vec3 BSplineCurve::point(double u) const {
  u = std::clamp(u, lo(), hi());
  const std::size_t span = findSpan(knots, degree, control.size(), u);
  double n[kMaxBSplineDegree + 1];
  basisFunctions(knots, degree, span, u, n);
  Vec3 sum;
  double weight = 0.0;
  for (int r = 0; r <= degree; ++r) {
    // The r-th nonzero basis function belongs to control point span-degree+r.
    const std::size_t i = span - static_cast<std::size_t>(degree) + static_cast<std::size_t>(r);
    const double w = n[r] * (weights.empty() ? 1.0 : weights[i]);
    sum += control[i] * w;
    weight += w;
  }
  // All weights are positive and the basis functions are nonnegative and sum to one, so the
  // divisor is positive.
  return sum / weight;
}

Vec3 BSplineSurface::point(double u, double v) const {
  u = std::clamp(u, loU(), hiU());
  v = std::clamp(v, loV(), hiV());
  const std::size_t su = findSpan(knots_u, degree_u, count_u, u);
  const std::size_t sv = findSpan(knots_v, degree_v, count_v, v);
  double nu[kMaxBSplineDegree + 1], nv[kMaxBSplineDegree + 1];
  basisFunctions(knots_u, degree_u, su, u, nu);
  basisFunctions(knots_v, degree_v, sv, v, nv);
  Vec3 sum;
  double weight = 0.0;
  for (int a = 0; a <= degree_u; ++a) {
    // Grid point (iu, iv) lies at iu*count_v + iv in control and weights.
    const std::size_t row = (su - static_cast<std::size_t>(degree_u) + static_cast<std::size_t>(a)) * count_v;
    for (int b = 0; b <= degree_v; ++b) {
      const std::size_t k = row + sv - static_cast<std::size_t>(degree_v) + static_cast<std::size_t>(b);
      const double w = nu[a] * nv[b] * (weights.empty() ? 1.0 : weights[k]);
      sum += control[k] * w;
      weight += w;
    }
  }
  return sum / weight;
}

}  // namespace ifcengine::geometry
