#pragma once
// The engine's triangle mesh: flat arrays with 32-bit indices.
//
// A mesh is split into conceptual faces (what a person sees as one face: a planar side of a solid,
// one smooth curved surface). Every triangle belongs to one face; a face carries the colour of the
// representation item it came from, or none (the engine's default colour applies then).
//
// Vertices may be shared between faces here; the output stage (render_buffers.h) groups the
// triangles face by face and gives every face its own vertices. Normals are not stored: the
// output stage derives them per face, so any algorithm may rewrite the triangles freely.
//
// Tolerance travels with the mesh: `tolerance` is the distance (in the model's length unit) below
// which two points of this mesh count as one. Builders set it from the model's length unit, its
// declared precision and the shape's size (see geometry/build_context.h); algorithms that create
// a mesh from others take the largest tolerance of their inputs.

#include <cstdint>
#include <vector>

#include "ifcengine/mesh/vec3.h"

namespace ifcengine {

struct MeshFace {
  std::uint32_t color = 0;  // packed 0xRRGGBBAA, valid when has_color
  bool has_color = false;
};

struct Mesh {
  std::vector<Vec3> vertices;
  std::vector<std::uint32_t> indices;        // three vertex numbers per triangle
  std::vector<std::uint32_t> triangle_face;  // per triangle: its index into faces
  std::vector<MeshFace> faces;
  double tolerance = 0.0;                    // model length unit; 0 = not yet known

  std::size_t triangleCount() const { return indices.size() / 3; }
  bool empty() const { return indices.empty(); }
};

}  // namespace ifcengine
