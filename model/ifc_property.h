#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/i_ifc_property.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

// One single-value property or one quantity. Name, kind (the entity name) and value are read
// lazily from the engine as its text renderings; the value's attribute depends on the kind, and a
// kind without a value attribute here reads as "VEXL - NOT SUPPORTED" with a console line.
class IfcProperty final : public Models::IFC::IIfcProperty {
 public:
  IfcProperty(std::int64_t model_handle, std::int64_t instance_handle)
      : model_handle_(model_handle), instance_handle_(instance_handle) {}

  std::optional<std::string> Name() override;
  std::optional<std::string> Value() override;
  std::optional<std::string> ValueTypeName() override;

  std::int64_t ModelHandle() const { return model_handle_; }
  std::int64_t InstanceHandle() const { return instance_handle_; }

  static constexpr const char* kNotSupported = "VEXL - NOT SUPPORTED";

 private:
  const std::optional<std::string>& ValueTypeNameRef();  // the kept kind, read lazily

  std::optional<std::string> name_;
  std::optional<std::string> value_;
  std::optional<std::string> value_type_name_;
  std::int64_t model_handle_;
  std::int64_t instance_handle_;
};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
