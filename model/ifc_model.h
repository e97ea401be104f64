#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/i_ifc_model.h"
#include "model/i_ifc_spatial.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

class IfcItem;

// One loaded IFC file. The constructor opens the file in the engine without a schema, reads the
// schema identifier from the STEP header, reopens the file with the matching EXPRESS schema and
// loads every IfcProject with its whole item tree; the engine model of that second opening stays
// open for the lazy getters. Errors (FileNotFoundError, ApplicationError, the engine bindings'
// errors, the item tree's errors) leave the constructor unchanged.
class IfcModel : public Models::IFC::IIfcModel {
 public:
  explicit IfcModel(const std::string& path);
  ~IfcModel() override;
  IfcModel(const IfcModel&) = delete;
  IfcModel& operator=(const IfcModel&) = delete;

  const std::string& FilePath() const override { return file_path_; }
  std::string Id() override;
  std::optional<std::string> HeaderVersion() override { return header_version_; }
  const Models::IFC::TextList& Descriptions() override;
  std::optional<std::string> ImplementationLevel() override;
  std::optional<std::string> Name() override;
  std::optional<std::string> TimeStamp() override;
  const Models::IFC::TextList& Authors() override;
  const Models::IFC::TextList& Organizations() override;
  std::optional<std::string> PreprocessorVersion() override;
  std::optional<std::string> OriginatingSystem() override;
  std::optional<std::string> Authorization() override;
  const Models::IFC::TextList& FileSchemas() override;
  double LengthUnitConversionFactorToMeters() override;
  const Models::IFC::ItemRegistry& ItemsByType() const override { return items_by_type_; }

  // The projects in the order of the engine's IfcProject extent, each with its typed tree.
  const std::vector<std::shared_ptr<Models::IFC::IIfcProject>>& Projects() const { return projects_; }
  std::int64_t ModelHandle() const { return model_handle_; }
  // Children left out of the item tree because the schema does not know their entity.
  std::size_t SkippedUnknownInstances() const { return skipped_unknown_instances_; }

  // Appends the item under its entity name; an item without one is an ApplicationError.
  void RegisterItem(const std::shared_ptr<IfcItem>& item);

  // The first schema identifier of the header (item 9, sub-item 0); absent when there is none.
  static std::optional<std::string> GetHeaderVersion(std::int64_t model_handle);
  // The EXPRESS schema file for a header schema identifier: absolute, normalised, under the
  // executable's ifcengine/schemas/; absent when no rule matches.
  static std::optional<std::string> GetSchemaPathForVersionString(const std::string& version);

 private:
  friend class IfcItem;

  void Load();
  std::optional<std::string> SingleHeaderValue(std::optional<std::string>& cache, std::int64_t item);
  const Models::IFC::TextList& ListHeaderValue(std::optional<Models::IFC::TextList>& cache, std::int64_t item);

  // The instances of the item being loaded and of its ancestors, so that a file whose relations
  // make an instance its own descendant does not recurse for ever.
  bool IsOnLoadPath(std::int64_t instance) const { return load_path_.contains(instance); }
  // Also counts the loads of each instance: per-parent de-duplication lets a file whose elements
  // are each reached from two parents, level after level, multiply its items exponentially.
  void EnterLoadPath(std::int64_t instance);
  void LeaveLoadPath(std::int64_t instance) { load_path_.erase(instance); }

  std::string file_path_;
  std::optional<std::string> id_;
  std::vector<std::shared_ptr<Models::IFC::IIfcProject>> projects_;
  Models::IFC::ItemRegistry items_by_type_;
  std::optional<std::string> header_version_;
  std::optional<Models::IFC::TextList> descriptions_;
  std::optional<std::string> implementation_level_;
  std::optional<std::string> name_;
  std::optional<std::string> time_stamp_;
  std::optional<Models::IFC::TextList> authors_;
  std::optional<Models::IFC::TextList> organizations_;
  std::optional<std::string> preprocessor_version_;
  std::optional<std::string> originating_system_;
  std::optional<std::string> authorization_;
  std::optional<Models::IFC::TextList> file_schemas_;
  std::int64_t model_handle_ = 0;
  double length_unit_factor_ = 0.0;
  std::unordered_set<std::int64_t> load_path_;
  std::unordered_map<std::int64_t, std::uint32_t> loads_per_instance_;
  std::size_t skipped_unknown_instances_ = 0;
  // Property definitions by their instance, each loaded once however many relations link it (to
  // many elements, or to one element many times): an IfcPropertySet, or the quantities of an
  // IfcElementQuantity.
  std::unordered_map<std::int64_t, std::shared_ptr<Models::IFC::IIfcPropertySet>> property_sets_;
  std::unordered_map<std::int64_t, std::vector<std::shared_ptr<Models::IFC::IIfcProperty>>> quantity_sets_;
};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
