#pragma once

#include <string>

#include "model/i_ifc_model.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

// One loaded IFC file (placeholder until the model lands).
class IfcModel : public Models::IFC::IIfcModel {
 public:
  explicit IfcModel(const std::string& path);
};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
