#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/i_ifc_property_set.h"
#include "model/ifc_property.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

// One IFC property set. The constructor loads its single-value properties in the engine's member
// order (other kinds of property are left out); the name is read lazily.
class IfcPropertySet final : public Models::IFC::IIfcPropertySet {
 public:
  IfcPropertySet(std::int64_t model_handle, std::int64_t instance_handle);

  std::optional<std::string> Name() override;
  const std::vector<std::shared_ptr<Models::IFC::IIfcProperty>>& Properties() override { return properties_; }

  std::int64_t ModelHandle() const { return model_handle_; }
  std::int64_t InstanceHandle() const { return instance_handle_; }

 private:
  void LoadProperties();

  const IfcProperty::KeptText* name_ = nullptr;  // shared with equal names; null until kept
  std::vector<std::shared_ptr<Models::IFC::IIfcProperty>> properties_;
  std::int64_t model_handle_;
  std::int64_t instance_handle_;
};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
