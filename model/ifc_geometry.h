#pragma once

#include <cstdint>
#include <vector>

#include "common/position.h"
#include "common/rgba.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

class IIfcGeometry {
 public:
  virtual ~IIfcGeometry() = default;
};

// The triangulated shape of one item, in the model's own coordinates and length unit.
//  - Vertices: one per engine vertex; a vertex's position in the list is its number.
//  - Faces: one list per conceptual face, three vertex numbers per triangle, in reversed order.
//  - Colours: the distinct colours of the corners, in order of first use.
//  - CornerColourIndices: one index into Colours per corner, face after face, in the engine's
//    corner order (not reversed).
class IfcGeometry final : public IIfcGeometry {
 public:
  std::vector<Models::Position> Vertices;
  std::vector<std::vector<std::int32_t>> Faces;
  std::vector<Models::RGBA> Colours;
  std::vector<std::int32_t> CornerColourIndices;
};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
