#pragma once
// Curves with their parameter, for the edges of boundary representations and the curves that
// sweep surfaces: IFC IfcLine, IfcCircle, IfcEllipse, IfcPolyline, IfcTrimmedCurve,
// IfcBSplineCurveWithKnots and IfcRationalBSplineCurveWithKnots; any other curve that curves.h
// reads is taken as its polyline (parameter i at its i-th point).
//
// Parameters: a line's is its IFC parameter (length along its vector); a conic's is the angle in
// radians (IFC trimming values are converted from the model's angle unit); a polyline's runs
// from 0 at the first point to n - 1 at the last; a B-spline's is its knot parameter; a trimmed
// curve's is its basis curve's, negated when it runs against the basis.
//
// Tessellation follows the chord rule of BuildContext::arcSegments: conic arcs by their radius,
// B-spline knot spans by their length and turning (as the arc of that radius and sweep).

#include <limits>
#include <memory>
#include <vector>

#include "ifcengine/geometry/build_context.h"
#include "ifcengine/mesh/vec3.h"

namespace ifcengine::geometry {

class ParamCurve {
 public:
  virtual ~ParamCurve() = default;
  // The point at t; a bounded curve clamps t into [lo, hi].
  virtual Vec3 point(double t) const = 0;
  // The parameter of the curve point nearest p: within [lo, hi] on a bounded curve, within one
  // period from lo on a periodic one.
  virtual double project(const Vec3& p) const = 0;
  // Parameters from t0 to t1 (in either direction, both ends included) whose chords keep the
  // chord rule; at least the two ends.
  virtual std::vector<double> params(const BuildContext& ctx, double t0, double t1) const = 0;

  double lo = -std::numeric_limits<double>::infinity();
  double hi = std::numeric_limits<double>::infinity();
  double period = 0.0;  // > 0: point(t + period) == point(t)
  bool bounded() const { return std::isfinite(lo) && std::isfinite(hi); }
};

// Reads a curve. Unsupported entities are counted and give nullptr; curves that cannot be
// evaluated (a B-spline whose degree, knots or weights do not fit, a conic without radius) throw
// BuildError. Safe on untrusted input: sizes are bounded as bspline.h states.
std::unique_ptr<ParamCurve> readParamCurve(BuildContext& ctx, InstanceRef curve);

// Wraps known values, for tests and for callers that build curves themselves.
std::unique_ptr<ParamCurve> makePolylineCurve(std::vector<Vec3> points);

// Points of a topological edge (IFC IfcEdgeCurve, or IfcEdge as a straight segment) from its
// EdgeStart to its EdgeEnd vertex, along its curve as SameSense says, ends equal to the vertex
// points. An edge whose two vertices are one and whose curve is closed runs once around.
// Returns false when the curve is unsupported (counted); throws BuildError on malformed edges.
bool edgePoints(BuildContext& ctx, InstanceRef edge, std::vector<Vec3>& out);

}  // namespace ifcengine::geometry
