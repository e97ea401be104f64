#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tolvar::Vexl::IFC::Models::IFC {
class IIfcModel;
}

// The contracts that tie the front end, the scene export and the data export together.
namespace Tolvar::Vexl::IFC::Implementations::IFC {

// One input model's export configuration.
class IIfcToVexlModelExportConfiguration {
 public:
  virtual ~IIfcToVexlModelExportConfiguration() = default;
  virtual Models::IFC::IIfcModel& Model() const = 0;
};

// The only implementation; the front end makes one per loaded model, in input order.
class DefaultInfcToVexlModelExportConfiguration final : public IIfcToVexlModelExportConfiguration {
 public:
  explicit DefaultInfcToVexlModelExportConfiguration(std::shared_ptr<Models::IFC::IIfcModel> model)
      : model_(std::move(model)) {}
  Models::IFC::IIfcModel& Model() const override { return *model_; }

 private:
  std::shared_ptr<Models::IFC::IIfcModel> model_;
};

using ExportConfigurations = std::vector<std::shared_ptr<IIfcToVexlModelExportConfiguration>>;

struct IIfcToVexlExporter {
  // Called once per item of every configured model, counting from 1; ifcId is the item's
  // GlobalId (absent when it has none), numberOfPositions its vertex count (0 without geometry).
  using LogProgress = std::function<void(std::int32_t current, std::int32_t total,
                                         const std::optional<std::string>& ifcId,
                                         std::int32_t numberOfPositions)>;
};

class IIfcToVexlExporterExportResult {
 public:
  // The visual id given to one exported IFC object.
  struct IdAssignation {
    std::string ModelId;
    std::optional<std::string> IfcGlobalId;
    std::string VisualId;
  };

  virtual ~IIfcToVexlExporterExportResult() = default;
  virtual const std::vector<IdAssignation>& IdAssignations() const = 0;
};

// The result of one scene export: one entry per merged item, in merge order.
class IfcToVexlExporterExportResult final : public IIfcToVexlExporterExportResult {
 public:
  using IdAssignation = IIfcToVexlExporterExportResult::IdAssignation;
  const std::vector<IdAssignation>& IdAssignations() const override { return id_assignations_; }
  std::vector<IdAssignation>& IdAssignations() { return id_assignations_; }

 private:
  std::vector<IdAssignation> id_assignations_;
};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
