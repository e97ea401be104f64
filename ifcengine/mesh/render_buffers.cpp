/*
 * Works in two passes. A counting sort first lists triangle ids face by face. Each face's
 * triangles are then walked, and a mesh vertex gets a face-local copy the first time that face
 * uses it. The scratch map `local` is reset after every face through `touched`, so a vertex shared
 * by two faces becomes two copies.
 */
#include "ifcengine/mesh/render_buffers.h"

#include <limits>

namespace ifcengine {

RenderBuffers makeRenderBuffers(const Mesh& mesh) {
  RenderBuffers out;
  const std::size_t face_count = mesh.faces.size();
  // Triangles of each face, in order (counting sort by face).
  std::vector<std::uint32_t> start(face_count + 1, 0);
  // Each count lands one slot ahead, so after the prefix sum start[f] is the first slot of face f.
  // For example, faces with 2 and 3 triangles give start = {0, 2, 5}.
  for (std::uint32_t f : mesh.triangle_face) ++start[f + 1];
  for (std::size_t f = 0; f < face_count; ++f) start[f + 1] += start[f];
  std::vector<std::uint32_t> order(mesh.triangleCount());
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
  for (std::uint32_t t = 0; t < mesh.triangleCount(); ++t) order[fill[mesh.triangle_face[t]]++] = t;

  constexpr std::uint32_t kUnset = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> local(mesh.vertices.size(), kUnset);
  std::vector<std::uint32_t> touched;
  for (std::size_t f = 0; f < face_count; ++f) {
    RenderFace rf{static_cast<std::uint32_t>(out.indices.size()), 0};
    for (std::uint32_t k = start[f]; k < start[f + 1]; ++k) {
      const std::uint32_t t = order[k];
      const std::uint32_t* c = &mesh.indices[3 * t];
      const Vec3 n = cross(mesh.vertices[c[1]] - mesh.vertices[c[0]], mesh.vertices[c[2]] - mesh.vertices[c[0]]);
      // The cross product's length is twice the triangle's area, so summing it weights the normals
      // by area. Zero-area triangles are skipped before they can create vertices.
      if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2] || n == Vec3{}) continue;
      for (int i = 0; i < 3; ++i) {
        if (local[c[i]] == kUnset) {
          local[c[i]] = static_cast<std::uint32_t>(out.vertices.size());
          touched.push_back(c[i]);
          out.vertices.push_back({mesh.vertices[c[i]], {}, mesh.faces[f].color, mesh.faces[f].has_color});
        }
        out.vertices[local[c[i]]].normal += n;
        out.indices.push_back(local[c[i]]);
      }
    }
    rf.index_count = static_cast<std::uint32_t>(out.indices.size()) - rf.first_index;
    for (std::uint32_t v : touched) {
      RenderVertex& rv = out.vertices[local[v]];
      rv.normal = normalized(rv.normal);
      local[v] = kUnset;
    }
    touched.clear();
    if (rf.index_count > 0) out.faces.push_back(rf);
  }
  return out;
}

}  // namespace ifcengine
