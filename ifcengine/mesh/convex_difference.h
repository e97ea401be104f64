#pragma once
// A fast path for subtracting convex tools from a convex solid: a wall of one extrusion and the
// box openings through it, a beam and the block that notches it. Every face of the solid loses the
// convex region the tools cover on it, and every tool face keeps the convex region that lies inside
// the solid; each region is found by clipping one convex polygon by the other solid's planes, with
// no corefinement (about 30 times cheaper). Faces that no tool touches keep their triangles.
//
// Notation: H is the solid (host), T a tool; a face of either is the convex polygon of one of its
// planes, outward counter-clockwise. Q = F ∩ T for a host face F (the part F loses), R = P ∩ H for a
// tool face P (the part that becomes a face of the cut, facing into T).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ifcengine/mesh/mesh.h"

namespace ifcengine {

// host minus all `tools`, or nullopt when the fast path does not apply: a solid that is not closed
// and convex (within `eps`), a plane of one solid that holds faces of two different face numbers,
// two tools that no face plane of either keeps more than `eps` apart, a face whose cut does not
// triangulate without new points, or a result that is not closed. The caller then takes the general path.
//
// Face numbers follow the corefinement path: a triangle of the host keeps its face; tool k's face f
// becomes `tool_tag_base[k] + f`; `face_table` (indexed by those numbers) gives the result's faces,
// in whose order the result lists them. `eps` is the length tolerance of the operands. Safe on any
// input; never throws except std::bad_alloc.
std::optional<Mesh> subtractConvexTools(const Mesh& host, std::span<const Mesh* const> tools,
                                        std::span<const std::uint32_t> tool_tag_base,
                                        const std::vector<MeshFace>& face_table, double eps);

}  // namespace ifcengine
