#pragma once
// The engine's triangle mesh: flat arrays with 32-bit indices.
//
// A mesh is split into conceptual faces (what a person sees as one face: a planar side of a solid,
// one smooth curved surface). Every triangle belongs to one face; a face carries the colour of the
// representation item it came from, or none (the engine's default colour applies then).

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

  std::size_t triangleCount() const { return indices.size() / 3; }
  bool empty() const { return indices.empty(); }
};

}  // namespace ifcengine
