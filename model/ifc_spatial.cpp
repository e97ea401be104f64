/*
 * Builds the typed spatial tree from a project's loaded item tree. FindSites wraps each IfcSite
 * child, and each typed constructor classifies its own direct children in turn. So one FindSites
 * call yields sites, buildings, storeys and spaces, all in Children() order.
 */
#include "model/ifc_spatial.h"

#include <string_view>

namespace Tolvar::Vexl::IFC::Implementations::IFC {
namespace {

// Exact, case-sensitive; an item without an entity name is of no entity.
bool IsEntity(IfcItem& item, std::string_view entity) {
  const std::optional<std::string> name = item.ClassificationName();
  // An absent name never matches, and "IFCSITE" does not count as "IfcSite".
  return name && *name == entity;
}

}  // namespace

std::shared_ptr<IfcProject> IfcProject::Load(std::int64_t model_handle, std::int64_t instance_handle,
                                             IfcModel& model) {
  return LoadAs<IfcProject>(model_handle, instance_handle, model, nullptr);
}

void IfcProject::FindSites() {
  for (const auto& child : Children()) {
    // Direct children that are not sites are left out of the typed tree.
    if (IsEntity(*child, "IfcSite")) sites_.push_back(std::make_shared<IfcSite>(*child));
  }
}

IfcSite::IfcSite(const IfcItem& item) : IfcItem(item) { FindBuildings(); }

void IfcSite::FindBuildings() {
  for (const auto& child : Children()) {
    if (IsEntity(*child, "IfcBuilding")) buildings_.push_back(std::make_shared<IfcBuilding>(*child));
  }
}

IfcBuilding::IfcBuilding(const IfcItem& item) : IfcItem(item) { FindStoreys(); }

void IfcBuilding::FindStoreys() {
  for (const auto& child : Children()) {
    if (IsEntity(*child, "IfcBuildingStorey")) storeys_.push_back(std::make_shared<IfcBuildingStorey>(*child));
  }
}

IfcBuildingStorey::IfcBuildingStorey(const IfcItem& item) : IfcItem(item) { FindSpacesAndItems(); }

void IfcBuildingStorey::FindSpacesAndItems() {
  for (const auto& child : Children()) {
    if (IsEntity(*child, "IfcSpace")) {
      spaces_.push_back(std::make_shared<IfcSpace>(*child));
    } else {
      // Every child that is not a space lands here, whatever its entity.
      items_.push_back(child);
    }
  }
}

IfcSpace::IfcSpace(const IfcItem& item) : IfcItem(item) { FindItems(); }

void IfcSpace::FindItems() {
  // A space keeps all of its children as items, whatever their entity.
  for (const auto& child : Children()) items_.push_back(child);
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
