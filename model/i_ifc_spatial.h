#pragma once

#include "model/i_ifc_item.h"

// The typed spatial structure: each interface is an item and adds no operation of its own.
namespace Tolvar::Vexl::IFC::Models::IFC {

class IIfcProject : public virtual IIfcItem {};
class IIfcSite : public virtual IIfcItem {};
class IIfcBuilding : public virtual IIfcItem {};
class IIfcBuildingStorey : public virtual IIfcItem {};
class IIfcSpace : public virtual IIfcItem {};

}  // namespace Tolvar::Vexl::IFC::Models::IFC
