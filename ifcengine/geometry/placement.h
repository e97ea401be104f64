#pragma once
// Placements and transformation operators (IFC IfcAxis2Placement3D, IfcAxis2Placement2D,
// IfcAxis1Placement, IfcLocalPlacement, IfcGridPlacement, IfcCartesianTransformationOperator2D/3D
// and their non-uniform forms). Axes follow the standard's derivations: missing axes take their
// defaults, non-orthogonal axes are made orthogonal (Gram-Schmidt from the Z axis), and an axis
// parallel to another is replaced by a default at right angles.

#include "ifcengine/geometry/build_context.h"
#include "ifcengine/mesh/transform.h"

namespace ifcengine::geometry {

// Pure maths, for tests and for callers that already hold the vectors. Zero vectors count as
// missing. The result's axes are unit vectors, right-handed.
Transform axisPlacement3d(const Vec3& location, const Vec3* axis, const Vec3* ref_direction);
Transform axisPlacement2d(const Vec3& location, const Vec3* ref_direction);
// IfcCartesianTransformationOperator3D: the standard's IfcBaseAxis, then scales per axis.
Transform transformationOperator3d(const Vec3& origin, const Vec3* axis1, const Vec3* axis2, const Vec3* axis3,
                                   double scale1, double scale2, double scale3);
Transform transformationOperator2d(const Vec3& origin, const Vec3* axis1, const Vec3* axis2, double scale1,
                                   double scale2);

// Readers over the model. Unknown or absent placements give the identity.
Vec3 readPoint(BuildContext& ctx, InstanceRef point);         // IfcCartesianPoint (2D: z = 0)
bool readDirection(BuildContext& ctx, InstanceRef dir, Vec3& out);  // false when absent or zero
Transform readPlacement(BuildContext& ctx, InstanceRef placement);  // any IfcPlacement subtype
Transform readTransformationOperator(BuildContext& ctx, InstanceRef op);
// World transform of an IfcObjectPlacement (local placement chain, grid placement).
Transform objectPlacement(BuildContext& ctx, InstanceRef placement);

}  // namespace ifcengine::geometry
