#pragma once
// Helpers shared by the mesh algorithms: boxes, volumes, a length tolerance derived from a shape's
// size, welding of coincident positions, and assembly of a Mesh from welded triangles.
//
// Notation: a "position id" numbers distinct welded points; a mesh vertex number names a vertex
// record of one conceptual face (faces never share vertex records).

#include <array>
#include <cstdint>
#include <vector>

#include "ifcengine/mesh/mesh.h"
#include "ifcengine/mesh/mesh_ops.h"

namespace ifcengine {

// Box helpers beside mesh_ops.h's Box3.
// True when the boxes overlap or lie within `gap` of each other on every axis.
bool boxesOverlap(const Box3& a, const Box3& b, double gap);
double boxDiagonal(const Box3& b);
void addBox(Box3& into, const Box3& b);

bool isFinite(const Vec3& p);
bool allFinite(const Mesh& mesh);  // no NaN or infinite coordinate

// Volume enclosed by a closed mesh (divergence theorem); positive when triangles face outwards.
double signedVolume(const Mesh& mesh);

// The length below which two points of one shape count as one. It is relative to the shape's size
// and to the magnitude of its coordinates (far-away shapes carry fewer significant digits), and never
// below `floor` (e.g. derived from the model's declared precision).
struct Tolerance {
  double length = 0.0;
  static Tolerance forBox(const Box3& box, double floor = 0.0);
};

// Numbers the distinct points of `points`: points closer than `eps` (per axis) share an id.
// Returns per point its id; `unique` receives one representative per id. Runs in expected linear time.
std::vector<std::uint32_t> weldPoints(const std::vector<Vec3>& points, double eps,
                                      std::vector<Vec3>& unique);

using Triangle = std::array<std::uint32_t, 3>;

// Builds a Mesh from triangles over shared positions. `triangle_face` gives per triangle an index
// into `faces`. Triangles with a repeated position are dropped, and so are pairs of triangles over
// the same points facing opposite ways (zero-thickness membranes); a triangle with a height below `eps`
// is removed by splitting its neighbour across its longest edge at its third corner, which keeps a
// closed mesh closed. Faces that keep no triangle are dropped. Faces keep their order and occupy contiguous index ranges; within a
// face, triangles share vertex records.
Mesh assembleMesh(const std::vector<Vec3>& positions, std::vector<Triangle> triangles,
                  std::vector<std::uint32_t> triangle_face, const std::vector<MeshFace>& faces, double eps);

// The mesh as welded triangles: positions shared across faces.
struct WeldedMesh {
  std::vector<Vec3> positions;
  std::vector<Triangle> triangles;  // position ids; degenerate (repeated id) triangles dropped
  std::vector<std::uint32_t> triangle_face;
};
WeldedMesh weldMesh(const Mesh& mesh, double eps);

// The edge-connected parts of a mesh (points within eps count as shared), in order of their first
// triangle. A mesh of one part comes back as one mesh equal in shape to the input.
std::vector<Mesh> splitComponents(const Mesh& mesh, double eps);
double signedVolume(const WeldedMesh& mesh);
// Every edge of the triangles (over shared position ids) is used as often in one direction as in
// the other, and there is at least one.
bool closedTriangles(const std::vector<Triangle>& triangles);

}  // namespace ifcengine
