#pragma once
// A fast path for a boolean with a convex tool: when only one of the tool's face planes passes
// through the other operand (the operand lies inside all the other planes), the difference and the
// intersection are one plane clip, about 100 times cheaper than a corefinement. Typical of beam end
// cuts, notches at a slab edge, and tools much larger than the part they trim.

#include <optional>
#include <vector>

#include "ifcengine/mesh/mesh.h"
#include "ifcengine/mesh/mesh_boolean.h"
#include "ifcengine/mesh/mesh_tools.h"
#include "ifcengine/mesh/plane_clip.h"

namespace ifcengine {

// The distinct face planes of a closed mesh, outward, when every point lies within `eps` below
// every one of them (the mesh is convex); empty when it is not convex. O(triangles x points).
std::vector<Plane> convexPlanes(const WeldedMesh& tool, double eps);

// `first` OP `tool` for kDifference and kIntersection when the fast path applies; nullopt when it
// does not (the tool is not convex, not closed, larger than the bound, or several of its planes cut
// `first`). `first` must be closed. Safe on any input.
std::optional<BooleanResult> cutByConvexTool(const Mesh& first, const Mesh& tool, BooleanOperation operation,
                                             double eps);

}  // namespace ifcengine
