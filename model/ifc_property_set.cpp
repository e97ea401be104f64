/*
 * Builds a property set over its engine instance. The constructor reads the HasProperties
 * aggregate and wraps each member of the single-value property entity as an IfcProperty. The set's
 * name is read on first use and shared through IfcProperty::Keep.
 */
#include "model/ifc_property_set.h"

#include "model/engine_access.h"
#include "model/ifc_property.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

IfcPropertySet::IfcPropertySet(std::int64_t model_handle, std::int64_t instance_handle)
    : model_handle_(model_handle), instance_handle_(instance_handle) {
  LoadProperties();
}

std::optional<std::string> IfcPropertySet::Name() {
  // A kept blank name is asked for again on each call, like a missing one.
  if (name_ == nullptr || name_->blank) name_ = IfcProperty::Keep(EngineAccess::TextAttribute(instance_handle_, u"Name"));
  return IfcProperty::CopyOf(name_);
}

void IfcPropertySet::LoadProperties() {
  const std::int64_t members = EngineAccess::AggregateAttribute(instance_handle_, u"HasProperties");
  // A zero aggregate leaves the property list empty.
  if (members == 0) return;
  const std::int64_t count = IfcEngineWrapper::sdaiGetMemberCount(members);
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t member = EngineAccess::InstanceMember(members, i);
    if (EngineAccess::IsOfEntity(model_handle_, member, u"IFCPROPERTYSINGLEVALUE")) {
      properties_.push_back(std::make_shared<IfcProperty>(model_handle_, member));
    }
  }
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
