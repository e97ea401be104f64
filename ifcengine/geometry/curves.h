#pragma once
// Curves as polylines (IFC IfcPolyline, IfcCompositeCurve, IfcTrimmedCurve on IfcLine, IfcCircle
// and IfcEllipse, IfcIndexedPolyCurve, IfcCircle, IfcEllipse, IfcBSplineCurveWithKnots and
// IfcRationalBSplineCurveWithKnots), one reader per entity through a table.
//
// Every edge of a polyline carries a group number: the edges of one curved piece (an arc, a
// B-spline) share a group, every straight piece has its own. Sweeps make one conceptual face per
// group. Arc segments follow BuildContext::arcSegments.

#include <vector>

#include "ifcengine/geometry/build_context.h"
#include "ifcengine/mesh/vec3.h"

namespace ifcengine::geometry {

struct Polyline {
  std::vector<Vec3> points;
  std::vector<std::uint32_t> groups;  // groups[i]: edge points[i] -> points[i + 1] (or -> points[0])
  bool closed = false;                // closed: the last point connects to the first (not repeated)

  std::size_t edgeCount() const { return closed ? points.size() : (points.empty() ? 0 : points.size() - 1); }
};

// Appends the points of `curve` to `out` (open polyline; call closeLoop for profiles). Group
// numbers continue from next_group. Returns false for unsupported curves (counted).
bool appendCurve(BuildContext& ctx, InstanceRef curve, Polyline& out, std::uint32_t& next_group);

// Reads a whole curve as a polyline; closed when its ends meet within the point tolerance (the
// repeated end point is dropped then).
Polyline readCurve(BuildContext& ctx, InstanceRef curve);
void closeLoop(Polyline& line, double tolerance);

// Arc pieces for reuse by profiles: points of the arc of the ellipse with centre c, semi-axes
// a (along x) and b (along y), from angle t0 to t1 (radians, either direction), as one group.
void appendArc(BuildContext& ctx, Polyline& out, std::uint32_t group, const Vec3& c, const Vec3& x_axis,
               const Vec3& y_axis, double a, double b, double t0, double t1);
// Appends a point, skipping it when it repeats the last one; the edge leading to it gets `group`.
void appendPoint(Polyline& out, const Vec3& p, std::uint32_t group);

// B-spline evaluation (de Boor), exposed for tests: knots already expanded by multiplicity;
// weights empty for the non-rational form.
Vec3 evaluateBSpline(int degree, const std::vector<Vec3>& control, const std::vector<double>& weights,
                     const std::vector<double>& knots, double u);

}  // namespace ifcengine::geometry
