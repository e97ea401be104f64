#pragma once
// Clipping of a closed triangle mesh by a plane, with the cut closed by cap faces.
//
// Notation: a plane keeps the points p with dot(normal, p) <= offset ("below"); s(p) is
// dot(normal, p) - offset, the signed distance for a unit normal. A vertex with |s| <= eps lies on
// the plane.

#include <cstdint>
#include <utility>
#include <vector>

#include "ifcengine/mesh/mesh.h"
#include "ifcengine/mesh/mesh_tools.h"

namespace ifcengine {

struct Plane {
  Vec3 normal;  // unit length; points to the side that is removed
  double offset = 0.0;

  double distance(const Vec3& p) const { return dot(normal, p) - offset; }
};

enum class PlaneClipOutcome {
  kUnchanged,  // nothing of the solid lies above the plane (or it only touches it)
  kClipped,    // part removed, the cut closed by a cap
  kRemoved,    // nothing of the solid lies below the plane: the result is empty
  kOpenInput,  // the cut does not close into loops (open or broken input); the result is the input
};

struct PlaneClipResult {
  Mesh mesh;
  PlaneClipOutcome outcome = PlaneClipOutcome::kUnchanged;
};

// Keeps the part of `solid` below `plane`. `eps` is the shape's length tolerance (Tolerance::forBox).
// Cut triangles stay in the face they came from; the cap is one new face with the colour of the first
// face the plane cuts. Faces lying in the plane are kept where they face the removed side, dropped
// where they face the kept side. Safe on any input: an open solid gives kOpenInput, never a crash.
PlaneClipResult clipByPlane(const Mesh& solid, const Plane& plane, double eps);

// The two steps of closing a cut, shared with the other clipping algorithms (region_cut.h).
// Directed edges of `triangles` that no triangle runs the other way (counted with multiplicity),
// sorted, so that what is built from them does not depend on hashing order.
std::vector<std::pair<std::uint32_t, std::uint32_t>> borderEdges(const std::vector<Triangle>& triangles);
// Closes border loops lying in `plane` with triangles of `cap_face` facing along the plane's
// normal; points the triangulation creates are appended to `positions`.
void addCap(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& border, const Plane& plane,
            std::vector<Vec3>& positions, std::vector<Triangle>& triangles,
            std::vector<std::uint32_t>& triangle_face, std::uint32_t cap_face);

}  // namespace ifcengine
