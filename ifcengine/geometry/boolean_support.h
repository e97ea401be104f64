#pragma once
// Shared by the boolean builders and the opening cut: the tolerance of an operation, the record of
// refused or failed operations, and the half-space solids (IFC IfcHalfSpaceSolid,
// IfcBoxedHalfSpace, IfcPolygonalBoundedHalfSpace), which are applied to a solid rather than built.

#include "ifcengine/geometry/build_context.h"
#include "ifcengine/mesh/mesh.h"
#include "ifcengine/mesh/mesh_boolean.h"

namespace ifcengine::geometry {

// The length tolerance of an operation on a and b: the larger of theirs and of the relative
// tolerance of their joint box.
double booleanTolerance(const Mesh& a, const Mesh& b);

// Records an operation that failed or was refused (the uncut operand was kept) against the entity
// and the product being built. Does nothing for kDone and kNothingToDo.
void recordBoolean(BuildContext& ctx, InstanceRef item, BooleanOutcome outcome);

bool isHalfSpace(BuildContext& ctx, InstanceRef item);

// solid OP half_space. DIFFERENCE and INTERSECTION by a plane clip (the polygonally bounded form:
// its boundary prism clipped by the plane, then a general boolean); UNION with an unbounded solid is
// refused. On refusal the result is `solid` with the reason. Throws BuildError on malformed input.
BooleanResult applyHalfSpace(BuildContext& ctx, const Mesh& solid, InstanceRef half_space,
                             BooleanOperation operation);

}  // namespace ifcengine::geometry
