#pragma once
// The output form of a mesh: triangles grouped face by face, every face with its own vertices
// (shared by the face's triangles, never by two faces), a unit normal and a packed colour per
// vertex. This is what the engine's vertex and index buffers receive.

#include <cstdint>
#include <vector>

#include "ifcengine/mesh/mesh.h"

namespace ifcengine {

struct RenderVertex {
  Vec3 position;
  Vec3 normal;
  std::uint32_t color = 0;
  bool has_color = false;  // false: the engine's default colour applies when buffers are filled
};

struct RenderFace {
  std::uint32_t first_index = 0;  // into RenderBuffers::indices
  std::uint32_t index_count = 0;  // three per triangle
};

struct RenderBuffers {
  std::vector<RenderVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<RenderFace> faces;
};

// Groups triangles by face in face order (triangles keep their order within a face), drops empty
// faces and degenerate triangles, and computes per-vertex normals as the area-weighted mean of the
// face's triangles at that vertex (exact for planar faces, smooth for curved ones).
RenderBuffers makeRenderBuffers(const Mesh& mesh);

}  // namespace ifcengine
