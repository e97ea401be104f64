#pragma once

namespace Tolvar::Vexl::IFC::Models {

// One vertex in the model's own length unit.
struct Position {
  double X = 0.0;
  double Y = 0.0;
  double Z = 0.0;
};

}  // namespace Tolvar::Vexl::IFC::Models
