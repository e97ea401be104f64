#pragma once
// B-spline curves and surfaces, plain and rational (IFC IfcBSplineCurveWithKnots,
// IfcRationalBSplineCurveWithKnots, IfcBSplineSurfaceWithKnots,
// IfcRationalBSplineSurfaceWithKnots): validation, knot expansion and evaluation.
//
// Notation: degree p, control points P_0 .. P_n (n + 1 of them), weights w_i (all 1 when the
// form is not rational), expanded knot vector U_0 .. U_{n+p+1}, non-decreasing. The curve is
// C(u) = sum N_i,p(u) w_i P_i / sum N_i,p(u) w_i on the domain [U_p, U_{n+1}], with N_i,p the
// Cox-de Boor basis functions. A surface is the tensor product of two such bases, p and U along
// the first (u) index of the control grid, q and V along the second (v).
//
// Every function here is safe on untrusted data once validate*() has accepted it: the limits
// below bound the work and memory of one evaluation and of one shape.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ifcengine/mesh/vec3.h"

namespace ifcengine::geometry {

// Bounds on what a file may ask for. Degree 25 is far above what modelling tools write (3 to 5)
// while keeping one evaluation's scratch on the stack.
inline constexpr int kMaxBSplineDegree = 25;
inline constexpr std::size_t kMaxBSplineControlPoints = 100000;  // per curve or surface

struct BSplineCurve {
  int degree = 0;
  std::vector<Vec3> control;
  std::vector<double> weights;  // empty, or one per control point
  std::vector<double> knots;    // expanded: control.size() + degree + 1 values

  double lo() const { return knots[static_cast<std::size_t>(degree)]; }
  double hi() const { return knots[control.size()]; }
  // The point at u, clamped into [lo(), hi()]. Requires a validated curve.
  Vec3 point(double u) const;
};

struct BSplineSurface {
  int degree_u = 0, degree_v = 0;
  std::size_t count_u = 0, count_v = 0;  // control grid size
  std::vector<Vec3> control;             // control[i * count_v + j], i along u
  std::vector<double> weights;           // empty, or one per control point, same order
  std::vector<double> knots_u, knots_v;  // expanded

  double loU() const { return knots_u[static_cast<std::size_t>(degree_u)]; }
  double hiU() const { return knots_u[count_u]; }
  double loV() const { return knots_v[static_cast<std::size_t>(degree_v)]; }
  double hiV() const { return knots_v[count_v]; }
  // The point at (u, v), clamped into the domain. Requires a validated surface.
  Vec3 point(double u, double v) const;
};

// Knot vector from distinct values and their multiplicities (as IFC writes them). Returns false,
// leaving `out` empty, when the lists differ in length, a multiplicity is below 1 or above
// degree + 1, or the total differs from `expected` (checked before anything is allocated).
bool expandKnots(const std::vector<double>& values, const std::vector<std::int64_t>& multiplicities, int degree,
                 std::size_t expected, std::vector<double>& out);

// Empty when the curve or surface can be evaluated; otherwise why not: a degree outside
// 1 .. kMaxBSplineDegree, too few or too many control points, a knot vector of the wrong length,
// decreasing or not finite, an empty domain, weights that are not positive or do not match.
std::string validateCurve(const BSplineCurve& curve);
std::string validateSurface(const BSplineSurface& surface);

// The p + 1 basis functions N_{span-p,p} .. N_{span,p} at u (Cox-de Boor triangle), for tests and
// for the evaluators: `span` is the knot span holding u (U_span <= u < U_span+1, the last
// non-empty span at the domain's end). `basis` receives p + 1 values summing to 1.
std::size_t findSpan(const std::vector<double>& knots, int degree, std::size_t count, double u);
void basisFunctions(const std::vector<double>& knots, int degree, std::size_t span, double u, double* basis);

}  // namespace ifcengine::geometry
