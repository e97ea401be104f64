#pragma once
// An item geometry's faces and corner colour indices as plain lists, for comparisons in tests.

#include <cstdint>
#include <vector>

#include "model/ifc_geometry.h"

namespace ifc2vexl_test {

inline std::vector<std::vector<std::int32_t>> FacesOf(const Tolvar::Vexl::IFC::Implementations::IFC::IfcGeometry& g) {
  std::vector<std::vector<std::int32_t>> faces;
  for (std::size_t f = 0; f < g.FaceCount(); ++f) faces.emplace_back(g.Face(f).begin(), g.Face(f).end());
  return faces;
}

inline std::vector<std::int32_t> CornerColourIndicesOf(const Tolvar::Vexl::IFC::Implementations::IFC::IfcGeometry& g) {
  std::vector<std::int32_t> indices;
  for (const auto& run : g.CornerColourRuns()) indices.insert(indices.end(), run.Corners, run.Colour);
  return indices;
}

}  // namespace ifc2vexl_test
