#pragma once
// Cutting a closed convex solid out of a surface that need not be closed: a faceted boundary
// representation with a gap, a surface model, a wall whose body is a set of loose faces. There is
// no inside to close, so the cut leaves a hole where the surface crossed the solid and adds no cap:
// the result shows the surface as it was, minus what lies in the solid.
//
// Notation: the tool T is the intersection of the half-spaces below its outward face planes
// p_1..p_n. A triangle minus T is the union of the convex pieces "above p_i, below p_1..p_(i-1)",
// which are disjoint, so every triangle splits into convex polygons by plane clips alone.

#include <optional>

#include "ifcengine/mesh/mesh.h"

namespace ifcengine {

// `surface` minus the closed convex `tool`. Triangles keep their faces; triangles that cross the
// tool's surface are split there, triangles inside it (within `eps`) are dropped, triangles that
// only touch it stay whole. nullopt when the tool is not a closed convex solid (within `eps`) or
// either mesh holds a coordinate that is not finite. `eps` is the operands' length tolerance.
// Runs in O(triangles x tool planes); safe on any input, never throws except std::bad_alloc.
std::optional<Mesh> cutSurfaceByConvexSolid(const Mesh& surface, const Mesh& tool, double eps);

}  // namespace ifcengine
