#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/i_ifc_spatial.h"
#include "model/ifc_item.h"

// The typed spatial tree of a project: sites under the project, buildings under a site, storeys
// under a building, and in each storey its spaces and its other items. Only direct children of
// the expected typed parent are classified, by their exact (case-sensitive) entity name; the
// project is a loaded item, the others are copies of plain child items that load and register
// nothing. Each typed object is complete, with its own lists, when its constructor returns.
namespace Tolvar::Vexl::IFC::Implementations::IFC {

class IfcProject final : public IfcItem, public Models::IFC::IIfcProject {
 public:
  // Loads and registers the project with its subtree; the typed tree follows with FindSites.
  static std::shared_ptr<IfcProject> Load(std::int64_t model_handle, std::int64_t instance_handle, IfcModel& model);

  IfcProject(LoadKey key, std::int64_t model_handle, std::int64_t instance_handle, IfcModel& model,
             IfcItem* parent)
      : IfcItem(key, model_handle, instance_handle, model, parent) {}

  void FindSites();
  const std::vector<std::shared_ptr<Models::IFC::IIfcSite>>& Sites() const { return sites_; }

 private:
  std::vector<std::shared_ptr<Models::IFC::IIfcSite>> sites_;
};

class IfcSite final : public IfcItem, public Models::IFC::IIfcSite {
 public:
  explicit IfcSite(const IfcItem& item);
  const std::vector<std::shared_ptr<Models::IFC::IIfcBuilding>>& Buildings() const { return buildings_; }

 private:
  void FindBuildings();
  std::vector<std::shared_ptr<Models::IFC::IIfcBuilding>> buildings_;
};

class IfcBuilding final : public IfcItem, public Models::IFC::IIfcBuilding {
 public:
  explicit IfcBuilding(const IfcItem& item);
  const std::vector<std::shared_ptr<Models::IFC::IIfcBuildingStorey>>& Storeys() const { return storeys_; }

 private:
  void FindStoreys();
  std::vector<std::shared_ptr<Models::IFC::IIfcBuildingStorey>> storeys_;
};

class IfcBuildingStorey final : public IfcItem, public Models::IFC::IIfcBuildingStorey {
 public:
  explicit IfcBuildingStorey(const IfcItem& item);
  const std::vector<std::shared_ptr<Models::IFC::IIfcItem>>& Items() const { return items_; }
  const std::vector<std::shared_ptr<Models::IFC::IIfcSpace>>& Spaces() const { return spaces_; }

 private:
  void FindSpacesAndItems();
  std::vector<std::shared_ptr<Models::IFC::IIfcItem>> items_;
  std::vector<std::shared_ptr<Models::IFC::IIfcSpace>> spaces_;
};

class IfcSpace final : public IfcItem, public Models::IFC::IIfcSpace {
 public:
  explicit IfcSpace(const IfcItem& item);
  const std::vector<std::shared_ptr<Models::IFC::IIfcItem>>& Items() const { return items_; }

 private:
  void FindItems();
  std::vector<std::shared_ptr<Models::IFC::IIfcItem>> items_;
};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
