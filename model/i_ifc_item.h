#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/i_ifc_property.h"
#include "model/i_ifc_property_set.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {
class IfcGeometry;
}

namespace Tolvar::Vexl::IFC::Models::IFC {

class IIfcModel;

// The item interface through which the exporters read an item. The text getters are lazy: they
// ask the engine again while their kept text is absent, empty or only white space.
class IIfcItem {
 public:
  virtual ~IIfcItem() = default;
  virtual IIfcModel& Model() = 0;
  virtual IIfcItem* Parent() = 0;  // null for a project
  virtual std::optional<std::string> Name() = 0;
  virtual std::optional<std::string> LongName() = 0;
  virtual std::optional<std::string> GlobalId() = 0;
  virtual std::optional<std::string> ClassificationName() = 0;
  virtual std::vector<std::shared_ptr<IIfcProperty>>& Quantities() = 0;
  virtual std::vector<std::shared_ptr<IIfcPropertySet>>& PropertySets() = 0;
  virtual const Implementations::IFC::IfcGeometry* Geometry() = 0;  // null without geometry
};

}  // namespace Tolvar::Vexl::IFC::Models::IFC
