/*
 * Fakes that stand in for a loaded model: a FakeModel owns the item registry, and items made
 * through Add hold a reference back to that model, so the model must outlive every item. Tests
 * fill the public members (header texts, names, quantity and property-set vectors, geometry)
 * directly after building an object, and the overridden getters return them as they are at call
 * time. The model interfaces see only these getters, so a test sets a value and then checks what
 * the exporter wrote.
 */
#pragma once
// In-memory models for exporter tests: they implement the model interfaces with plain members, so
// a test builds exactly the registry, texts and geometry a case needs. Each fake counts how often
// its getters are asked, for tests of how often an exporter reads a value.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/i_ifc_item.h"
#include "model/i_ifc_model.h"
#include "model/ifc_geometry.h"

namespace Tolvar::Vexl::IFC::Testing {

using Models::IFC::IIfcItem;
using Models::IFC::IIfcModel;
using Models::IFC::IIfcProperty;
using Models::IFC::IIfcPropertySet;
using Models::IFC::ItemRegistry;
using Models::IFC::TextList;
using Implementations::IFC::IfcGeometry;
using Text = std::optional<std::string>;

// Only Value() is counted here; the name and type-name getters leave value_reads untouched.
class FakeProperty final : public IIfcProperty {
 public:
  FakeProperty(Text name, Text value, Text type_name)
      : name_(std::move(name)), value_(std::move(value)), type_name_(std::move(type_name)) {}
  Text Name() override { return name_; }
  Text Value() override { ++value_reads; return value_; }
  Text ValueTypeName() override { return type_name_; }
  // Starts at zero and rises by one per Value() call, so an exporter that reads the value twice
  // leaves it at 2.
  int value_reads = 0;

 private:
  Text name_, value_, type_name_;
};

class FakePropertySet final : public IIfcPropertySet {
 public:
  explicit FakePropertySet(Text name) : name_(std::move(name)) {}
  Text Name() override { return name_; }
  // Returns a reference to the public vector, so properties a test pushes after construction are
  // seen by the next call.
  const std::vector<std::shared_ptr<IIfcProperty>>& Properties() override { return properties; }
  std::vector<std::shared_ptr<IIfcProperty>> properties;

 private:
  Text name_;
};

// Declared ahead because FakeItem stores a FakeModel reference before the class is defined.
class FakeModel;

class FakeItem final : public IIfcItem {
 public:
  // The parent pointer does not own its target; nullptr marks a top-level item, and the caller
  // keeps any parent alive.
  FakeItem(FakeModel& model, Text classification, Text global_id, IIfcItem* parent = nullptr)
      : model_(model), classification_(std::move(classification)), global_id_(std::move(global_id)), parent_(parent) {}

  IIfcModel& Model() override;
  IIfcItem* Parent() override { return parent_; }
  Text Name() override { return name; }
  Text LongName() override { return long_name; }
  Text GlobalId() override { return global_id_; }
  Text ClassificationName() override { return classification_; }
  std::vector<std::shared_ptr<IIfcProperty>>& Quantities() override { return quantities; }
  std::vector<std::shared_ptr<IIfcPropertySet>>& PropertySets() override { return property_sets; }
  // Yields null while the geometry pointer is unset.
  const IfcGeometry* Geometry() override { return geometry.get(); }

  Text name, long_name;
  std::vector<std::shared_ptr<IIfcProperty>> quantities;
  std::vector<std::shared_ptr<IIfcPropertySet>> property_sets;
  std::shared_ptr<IfcGeometry> geometry;

 private:
  // A reference, so an item cannot be moved to another model and must not outlive this one.
  FakeModel& model_;
  Text classification_, global_id_;
  IIfcItem* parent_;
};

class FakeModel final : public IIfcModel {
 public:
  explicit FakeModel(std::string file_path, std::string id, double length_factor = 1.0)
      : file_path_(std::move(file_path)), id_(std::move(id)), length_factor_(length_factor) {}

  // Makes an item and registers it under its classification name (which must be present).
  std::shared_ptr<FakeItem> Add(const std::string& classification, Text global_id, IIfcItem* parent = nullptr) {
    // Passing *this ties the item to this model, and the classification becomes both the item's
    // value and its registry key.
    auto item = std::make_shared<FakeItem>(*this, classification, std::move(global_id), parent);
    registry_.Register(classification, item);
    return item;
  }
  // Registers an existing item again (an instance reached through two parents).
  void Register(const std::string& key, std::shared_ptr<IIfcItem> item) { registry_.Register(key, std::move(item)); }

  const std::string& FilePath() const override { return file_path_; }
  std::string Id() override { return id_; }
  Text HeaderVersion() override { return header_version; }
  const TextList& Descriptions() override { return descriptions; }
  Text ImplementationLevel() override { return implementation_level; }
  Text Name() override { return name; }
  Text TimeStamp() override { return time_stamp; }
  const TextList& Authors() override { return authors; }
  const TextList& Organizations() override { return organizations; }
  Text PreprocessorVersion() override { return preprocessor_version; }
  Text OriginatingSystem() override { return originating_system; }
  Text Authorization() override { return authorization; }
  const TextList& FileSchemas() override { return file_schemas; }
  // Returns the constructor argument, 1.0 unless a test passes another factor.
  double LengthUnitConversionFactorToMeters() override { return length_factor_; }
  const ItemRegistry& ItemsByType() const override { return registry_; }

  Text header_version, implementation_level, name, time_stamp, preprocessor_version, originating_system, authorization;
  TextList descriptions, authors, organizations, file_schemas;

 private:
  std::string file_path_, id_;
  double length_factor_;
  ItemRegistry registry_;
};

// Defined after FakeModel, because converting FakeModel& to IIfcModel& needs the complete class.
inline IIfcModel& FakeItem::Model() { return model_; }

}  // namespace Tolvar::Vexl::IFC::Testing
