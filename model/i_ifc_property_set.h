#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/i_ifc_property.h"

namespace Tolvar::Vexl::IFC::Models::IFC {

// A named property set holding its single-value properties in the engine's member order.
class IIfcPropertySet {
 public:
  virtual ~IIfcPropertySet() = default;
  virtual std::optional<std::string> Name() = 0;
  virtual const std::vector<std::shared_ptr<IIfcProperty>>& Properties() = 0;
};

}  // namespace Tolvar::Vexl::IFC::Models::IFC
