#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "common/rgba.h"
#include "model/ifc_geometry.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

// Turns the engine's buffers of one item into an IfcGeometry.
//
// The vertex buffer holds 10 doubles per vertex: x, y, z in slots 0 to 2 and the packed colour
// 0xRRGGBBAA in the low 32 bits of slot 6's little-endian bytes. The index buffer holds 0-based
// vertex numbers, three per triangle. Each face adds its corners in reversed order to
// the geometry's faces and their colour indices in the engine's order to its corner colours;
// colours are de-duplicated within the item in order of first use.
//
// The buffers are borrowed for the builder's life; nothing reads outside them: a face or a vertex
// number that does not fit raises IndexOutOfRangeError. Safe on untrusted engine results.
class IfcGeometryBuilder {
 public:
  static constexpr std::size_t kDoublesPerVertex = 10;

  // Copies the vertex positions. The vertex buffer's length must be a multiple of 10.
  // `expectedFaces`: the number of AddFace calls to come, when known, so that the face list is
  // allocated once at its size.
  IfcGeometryBuilder(std::span<const double> vertex_buffer, std::span<const std::int32_t> index_buffer,
                     std::size_t expectedFaces = 0);

  // Adds the face whose `count` triangle indices begin at `start` in the index buffer.
  void AddFace(std::int64_t start, std::int64_t count);

  // The finished geometry, without slack; the builder is spent afterwards.
  std::shared_ptr<IfcGeometry> Finish();

 private:
  std::uint32_t PackedColourOf(std::int32_t vertex) const;

  std::span<const double> vertex_buffer_;
  std::span<const std::int32_t> index_buffer_;
  std::size_t vertex_count_;
  std::shared_ptr<IfcGeometry> geometry_;
  std::unordered_map<Models::RGBA, std::int32_t> colour_indices_;
  std::int32_t last_colour_index_ = -1;  // the colour of the last corner added, when any
  std::uint32_t last_packed_colour_ = 0;
  std::vector<std::int32_t> face_;  // the face being added, reversed in place

};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
