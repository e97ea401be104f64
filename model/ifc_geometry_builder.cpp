/*
 * Converts one item's engine buffers into an IfcGeometry. The constructor checks the vertex
 * buffer's shape and copies the positions; each AddFace reads one face's slice of the index
 * buffer, reads each corner's colour from the still-borrowed vertex buffer, and appends the
 * corners and their colour indices; Finish hands the geometry over. The colour map and the
 * last-colour cache persist across faces, so colour indices are numbered for the whole item, not
 * per face.
 */
#include "model/ifc_geometry_builder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/errors.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

IfcGeometryBuilder::IfcGeometryBuilder(std::span<const double> vertex_buffer,
                                       std::span<const std::int32_t> index_buffer, std::size_t expectedFaces)
    : vertex_buffer_(vertex_buffer),
      index_buffer_(index_buffer),
      vertex_count_(vertex_buffer.size() / kDoublesPerVertex),
      geometry_(std::make_shared<IfcGeometry>()) {
  // vertex_count_ was already set by integer division, so a partial record would be dropped
  // silently without this check: 25 doubles give 2 vertices with 5 left over, and that raises
  // here.
  if (vertex_buffer.size() % kDoublesPerVertex != 0) {
    throw ArgumentError("The vertex buffer does not hold whole vertex records.");
  }
  // Only positions are copied; colours stay in the borrowed buffer and are read per corner by
  // PackedColourOf, so the buffer must outlive every AddFace.
  geometry_->Vertices.reserve(vertex_count_);
  geometry_->Reserve(expectedFaces, index_buffer.size());
  for (std::size_t i = 0; i < vertex_count_; ++i) {
    const double* record = vertex_buffer_.data() + i * kDoublesPerVertex;
    geometry_->Vertices.push_back(Models::Position{record[0], record[1], record[2]});
  }
}

std::uint32_t IfcGeometryBuilder::PackedColourOf(std::int32_t vertex) const {
  // The index buffer comes from the engine, so a negative or too-large vertex number is rejected
  // before any pointer arithmetic on the vertex buffer.
  if (vertex < 0 || static_cast<std::size_t>(vertex) >= vertex_count_) {
    throw IndexOutOfRangeError("The engine gave vertex number " + std::to_string(vertex) + ", outside the " +
                               std::to_string(vertex_count_) + " vertices of the item.");
  }
  // The slot's bytes as an unsigned 64-bit integer in little-endian order; the colour is its low
  // 32 bits, so the slot is never converted as a floating-point number.
  unsigned char bytes[sizeof(double)];
  std::memcpy(bytes, vertex_buffer_.data() + static_cast<std::size_t>(vertex) * kDoublesPerVertex + 6, sizeof bytes);
  // The bytes are combined explicitly, so the result is the same on any host byte order: bytes
  // 0x11, 0x22, 0x33, 0x44 give 0x44332211.
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

void IfcGeometryBuilder::AddFace(std::int64_t start, std::int64_t count) {
  const auto size = static_cast<std::int64_t>(index_buffer_.size());
  // The check is written as count > size - start so that start + count is never computed and
  // cannot overflow. With 12 indices, start 9 and count 3 pass; start 9 and count 6 throw.
  if (start < 0 || count < 0 || start > size || count > size - start) {
    throw IndexOutOfRangeError("The engine gave a face of " + std::to_string(count) + " triangle indices from " +
                               std::to_string(start) + ", outside the index buffer of " + std::to_string(size) +
                               " indices.");
  }
  // The scratch face is reused from call to call, so its capacity is allocated once per builder.
  face_.clear();
  for (std::int64_t k = 0; k < count; ++k) {
    const std::int32_t corner = index_buffer_[static_cast<std::size_t>(start + k)];
    const std::uint32_t packed = PackedColourOf(corner);
    face_.push_back(corner);
    // Neighbouring corners mostly share a colour: the last one is looked up without the map.
    if (last_colour_index_ < 0 || packed != last_packed_colour_) {
      const Models::RGBA colour = Models::RGBA::FromUInt32(packed);
      // try_emplace offers the next free index, and that index is taken only when the colour is
      // new, so Colours stays in order of first use.
      const auto [it, inserted] =
          colour_indices_.try_emplace(colour, static_cast<std::int32_t>(geometry_->Colours.size()));
      if (inserted) geometry_->Colours.push_back(colour);
      last_colour_index_ = it->second;
      last_packed_colour_ = packed;
    }
    // Colours are appended here in the engine's corner order, before the face is reversed.
    geometry_->AddCornerColours(last_colour_index_);
  }
  // The corners are reversed as a group: indices 4, 5, 6 become the face 6, 5, 4.
  std::reverse(face_.begin(), face_.end());
  geometry_->AddFace(face_);
}

// The geometry is moved out, so the builder holds no geometry afterwards and must not be used
// again.
std::shared_ptr<IfcGeometry> IfcGeometryBuilder::Finish() {
  geometry_->ShrinkToFit();
  return std::move(geometry_);
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
