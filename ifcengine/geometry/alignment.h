#pragma once
// Alignments of the IFC4X1 schema: IfcAlignmentCurve with its IfcAlignment2DHorizontal (segments
// IfcLineSegment2D, IfcCircularArcSegment2D, IfcTransitionCurveSegment2D of every
// IfcTransitionCurveType) and IfcAlignment2DVertical (IfcAlignment2DVerSegLine,
// IfcAlignment2DVerSegCircularArc, IfcAlignment2DVerSegParabolicArc); what is placed along them
// (IfcLinearPlacement with IfcDistanceExpression and IfcOrientationExpression) and swept along
// them (IfcSectionedSolidHorizontal), and the related IfcSectionedSpine.
//
// Notation: s is the distance along the horizontal layout from its start (arc length in plan); a
// station is StartDistAlong + s, the measure the vertical segments are given in. θ is the plan
// heading (radians, counter-clockwise from +x), κ the signed plan curvature (positive turns
// left), h the height and g the gradient dh/ds. The curve frame at s: T the plan tangent, N the
// plan normal to the left, U = +z; lateral offsets run along N, vertical ones along U, and a
// profile swept along the alignment has its x along N and its y along U.
//
// Safe on untrusted input: every reader checks the values it is given (finite, positive lengths
// and radii, bounded lengths and turning) and throws BuildError for what it cannot evaluate.

#include <vector>

#include "ifcengine/geometry/build_context.h"
#include "ifcengine/mesh/mesh.h"
#include "ifcengine/mesh/transform.h"

namespace ifcengine::geometry {

enum class TransitionType { kClothoid, kBiquadraticParabola, kBloss, kCosine, kCubicParabola, kSine };

struct HorizontalSegment {
  enum class Kind { kLine, kArc, kTransition };
  Kind kind = Kind::kLine;
  TransitionType transition = TransitionType::kClothoid;
  double x = 0, y = 0;        // start point
  double heading = 0;         // θ at the start
  double length = 0;          // in plan, > 0
  double k0 = 0, k1 = 0;      // κ at start and end (an arc: k0 == k1)
};

struct VerticalSegment {
  enum class Kind { kLine, kArc, kParabola };
  Kind kind = Kind::kLine;
  double station = 0;   // StartDistAlong
  double length = 0;    // HorizontalLength, > 0
  double height = 0;    // StartHeight
  double gradient = 0;  // StartGradient
  // Arc: its radius; parabola: the ParabolaConstant. Either with the sign of d²h/ds²: negative for
  // a convex (crest) curve.
  double radius = 0;
};

struct PlanPoint {
  double x = 0, y = 0, heading = 0;
};

// One segment at distance s from its start (0 ≤ s ≤ length; beyond, the curve's own formula).
PlanPoint evaluateHorizontal(const HorizontalSegment& segment, double s);
// Height and gradient of one segment at a station.
double evaluateVertical(const VerticalSegment& segment, double station, double* gradient = nullptr);

struct CurveFrame {
  Vec3 point;             // on the alignment, height included (0 without a vertical layout)
  Vec3 tangent{1, 0, 0};  // T, horizontal unit vector
  Vec3 normal{0, 1, 0};   // N
  double gradient = 0;
};

class Alignment {
 public:
  std::vector<HorizontalSegment> horizontal;
  std::vector<VerticalSegment> vertical;
  double start_station = 0;
  std::vector<double> starts;  // s at the start of each horizontal segment (readAlignment fills it)

  double length() const;  // in plan
  // Frame at s; before the start and after the end the layout goes on along its end tangents.
  CurveFrame frame(double s) const;
  // s for a distance measured along the 3D curve (heights included) from the start.
  double planDistance(double along_3d) const;
  // Distances where a polyline through the curve keeps within the chord tolerance: both ends,
  // every segment end, and enough points on curved pieces, ascending. Throws BuildError when more
  // than `max_points` would be needed.
  std::vector<double> samples(const BuildContext& ctx, std::size_t max_points) const;
};

// Reads an IfcAlignmentCurve (throws BuildError on what it cannot evaluate).
Alignment readAlignment(BuildContext& ctx, InstanceRef curve);
// The position an IfcDistanceExpression gives along `alignment` (offsets applied).
CurveFrame distanceFrame(BuildContext& ctx, const Alignment& alignment, InstanceRef expression);

// The placement of an IFC4X1 IfcLinearPlacement in its curve's coordinates: the stored
// CartesianPosition when there is one, else the alignment evaluated at its Distance, oriented by
// its Orientation (lateral axis as y, vertical axis as z, both in the curve frame) or by the curve
// frame itself. False when the placement is not of that form (its curve not an alignment curve,
// or it cannot be evaluated).
bool linearPlacement(BuildContext& ctx, InstanceRef placement, Transform& out);
// The IfcAlignment (or other linear positioning element) whose Axis is `curve`; none when absent.
InstanceRef alignmentOfCurve(BuildContext& ctx, InstanceRef curve);

Mesh buildSectionedSolidHorizontal(BuildContext& ctx, InstanceRef item);
Mesh buildSectionedSpine(BuildContext& ctx, InstanceRef item);

}  // namespace ifcengine::geometry
