#pragma once
// Difference and intersection of a closed solid with a convex region given by planes, by plane
// splits alone: no corefinement. It serves the half-spaces bounded by a convex polygon (the region
// is the half-space's material: its plane and the sides of the boundary's prism) and is exact where
// faces coincide with the region's planes, so a cut that ends on an earlier cut leaves no sliver.
//
// Notation: R = ∩ below(P_i) for the planes P_i (plane_clip.h: "below" is dot(n, p) <= offset).
// X = solid ∩ R is built plane by plane, each plane splitting the solid's surface pieces still
// inside and the caps of the planes before it, and closing the cut with a cap of its own. The
// surface pieces that a plane puts above it leave R for good: they are the solid's surface outside
// R. solid − R is that outside surface with X's caps turned around; solid ∩ R is X. All pieces
// share one table of positions, so the two results close without welding.

#include <span>

#include "ifcengine/mesh/mesh.h"
#include "ifcengine/mesh/mesh_boolean.h"
#include "ifcengine/mesh/plane_clip.h"

namespace ifcengine {

// solid − R (kDifference) or solid ∩ R (kIntersection); kUnion is a caller's mistake.
// Outcomes as for a plane clip: kUnchanged when R misses the solid (the result is the solid for a
// difference, empty for an intersection), kRemoved when the solid lies in R (empty for a difference,
// the solid for an intersection), kOpenInput when the solid is not closed or the result does not
// check out (closed, volumes adding up); the caller then takes the general path. Faces: the solid's
// keep theirs, each plane that cuts gets one new face coloured like the first face it cuts.
// `eps` is the length tolerance of the solid. Safe on any input; cost linear in the triangles per plane.
PlaneClipResult cutByConvexRegion(const Mesh& solid, std::span<const Plane> planes, BooleanOperation operation,
                                  double eps);

}  // namespace ifcengine
