#pragma once
// Whole-mesh operations: building faces, transforming, merging, measuring.
// All functions take and return meshes by value or reference; none keeps a pointer.

#include <optional>
#include <vector>

#include "ifcengine/mesh/mesh.h"
#include "ifcengine/mesh/transform.h"

namespace ifcengine {

struct Box3 {
  Vec3 min{};
  Vec3 max{};
  bool valid = false;
  void add(const Vec3& p);
  Vec3 size() const { return valid ? max - min : Vec3{}; }
};

using Loop3 = std::vector<Vec3>;

// Newell normal of a loop: its direction is the loop's normal (counter-clockwise seen from the
// tip), its length twice the loop's area. Zero for degenerate loops.
Vec3 newellNormal(const Loop3& loop);

// Starts a new conceptual face (no colour) and returns its number.
std::uint32_t addFace(Mesh& mesh);

// Adds one planar polygon with holes as triangles of `face`. loops[0] is the outer boundary; its
// orientation gives the side the triangles face (counter-clockwise seen from outside); the other
// loops are holes, in any orientation. Non-planar loops are triangulated in their best-fit plane.
// Degenerate loops add nothing. Returns the number of triangles added.
std::size_t addPolygon(Mesh& mesh, std::uint32_t face, const std::vector<Loop3>& loops);

// Adds a triangle/quad strip face quickly without triangulation (corners counter-clockwise
// seen from outside). Skips triangles with repeated corners.
void addTriangle(Mesh& mesh, std::uint32_t face, std::uint32_t a, std::uint32_t b, std::uint32_t c);
std::uint32_t addVertex(Mesh& mesh, const Vec3& p);

// Applies t to every vertex; reverses the triangles when t mirrors (negative determinant), so
// that outward stays outward. Tolerance grows with the largest axis scale of t.
void transformMesh(Mesh& mesh, const Transform& t);

// Appends `part` to `into`, faces and all; the tolerance becomes the larger of the two.
void appendMesh(Mesh& into, const Mesh& part);

// Sets the colour of every face that has none yet.
void colorUncoloredFaces(Mesh& mesh, std::uint32_t rgba);

Box3 boundingBox(const Mesh& mesh);
// Signed volume by the divergence theorem; positive for a closed mesh with outward triangles.
double signedVolume(const Mesh& mesh);
// Every edge used by exactly two triangles in opposite directions (after welding vertices that
// lie within the mesh's tolerance).
bool isClosed(const Mesh& mesh);
// Merges vertices closer than the mesh's tolerance (grid hash) and drops triangles that become
// degenerate. Faces and their order are kept.
void weldVertices(Mesh& mesh);

}  // namespace ifcengine
