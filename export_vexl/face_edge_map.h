#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "export_vexl/ifc_to_vexl_exporter.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

// The per-face map from a triangle edge to the first corner of the face that has it. Every face
// starts with an empty map; the table's storage is kept across faces and emptied by a stamp, so
// a face costs no allocation and no clearing, whatever the size of earlier faces.
//
// Open addressing with linear probing, at most half full: a face of m corners has at most m
// distinct edges and the table gets at least 2 m slots.
class FaceEdgeMap {
 public:
  using Edge = IfcToVexlExporter::Edge;

  // Empties the map for a face of `corners` corners.
  void Begin(std::size_t corners) {
    std::size_t capacity = 16;
    while (capacity < 2 * corners) capacity *= 2;
    if (capacity > slots_.size()) slots_.resize(capacity);
    mask_ = capacity - 1;
    if (++stamp_ == 0) {  // wrapped after 2^32 faces: forget every stamp once
      for (Slot& slot : slots_) slot.Stamp = 0;
      stamp_ = 1;
    }
  }

  // Enters `edge` for corner `corner` of the face when the edge is new and returns `corner`;
  // otherwise returns the corner that entered it first.
  std::uint32_t Insert(Edge edge, std::uint32_t corner) {
    for (std::size_t i = hash(edge) & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.Stamp != stamp_) {
        slot = Slot{edge, corner, stamp_};
        return corner;
      }
      if (slot.Key == edge) return slot.FirstCorner;
    }
  }

 private:
  struct Slot {
    Edge Key;
    std::uint32_t FirstCorner = 0;
    std::uint32_t Stamp = 0;  // the slot is in use for the current face when equal to stamp_
  };

  static std::size_t hash(Edge edge) {
    std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(edge.High)} << 32) | static_cast<std::uint32_t>(edge.Low);
    key *= 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(key ^ (key >> 32));
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::uint32_t stamp_ = 0;
};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
