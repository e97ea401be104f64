#pragma once

#include <optional>
#include <string>

namespace Tolvar::Vexl::IFC::Models::IFC {

// One single-value property or one quantity; every text is read lazily from the engine.
class IIfcProperty {
 public:
  virtual ~IIfcProperty() = default;
  virtual std::optional<std::string> Name() = 0;
  virtual std::optional<std::string> Value() = 0;
  virtual std::optional<std::string> ValueTypeName() = 0;
};

}  // namespace Tolvar::Vexl::IFC::Models::IFC
