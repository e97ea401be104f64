#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/i_ifc_item.h"
#include "model/ifc_geometry.h"
#include "model/ifc_model.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

// One IFC instance of a loaded model with its whole subtree. Loading triangulates the instance,
// loads its children depth first (spatial containment, then aggregation, each child once per
// parent), its property sets and element quantities, and registers the item in its model after
// all of its descendants. The four texts are read lazily: asked again while blank.
//
// Items are shared: the registry, the parent's children and copies hold them by shared_ptr. A
// copy (the typed spatial classes) shares the children, the visited set, the property lists and
// the geometry of its source, and fetches its texts anew.
class IfcItem : public virtual Models::IFC::IIfcItem {
 protected:
  // Only the loading factories construct an item for loading.
  struct LoadKey {
    explicit LoadKey() = default;
  };

 public:
  using ChildList = std::vector<std::shared_ptr<IfcItem>>;
  using QuantityList = std::vector<std::shared_ptr<Models::IFC::IIfcProperty>>;
  using PropertySetList = std::vector<std::shared_ptr<Models::IFC::IIfcPropertySet>>;

  // Loads the item of `instance_handle` with its subtree and registers it in `model`; `parent`
  // is the item whose child loader reaches it (null for a project). Errors of the engine and of
  // the geometry leave it unchanged.
  static std::shared_ptr<IfcItem> Load(std::int64_t model_handle, std::int64_t instance_handle, IfcModel& model,
                                       IfcItem* parent);

  // Stores the handles; the loading factory runs the load right after.
  IfcItem(LoadKey, std::int64_t model_handle, std::int64_t instance_handle, IfcModel& model, IfcItem* parent);
  // The copy: shares everything loaded, starts with no cached text, loads and registers nothing.
  IfcItem(const IfcItem& other);
  IfcItem& operator=(const IfcItem&) = delete;
  ~IfcItem() override = default;

  IfcModel& Model() override { return *model_; }
  IIfcItem* Parent() override { return parent_; }
  std::optional<std::string> Name() override;
  std::optional<std::string> LongName() override;
  std::optional<std::string> GlobalId() override;
  std::optional<std::string> ClassificationName() override;
  QuantityList& Quantities() override { return *quantities_; }
  PropertySetList& PropertySets() override { return *property_sets_; }
  const IfcGeometry* Geometry() override { return geometry_.get(); }

  const ChildList& Children() const { return *children_; }
  const std::unordered_set<std::int64_t>& VisitedChildren() const { return *visited_children_; }
  std::int64_t ModelHandle() const { return model_handle_; }
  std::int64_t InstanceHandle() const { return instance_handle_; }

  // setFormat with the buffer layout that the geometry conversion reads.
  static void SetFormat(std::int64_t model_handle);

 protected:
  // Constructs T (this class or a subclass) for loading, loads it and registers it.
  template <typename T>
  static std::shared_ptr<T> LoadAs(std::int64_t model_handle, std::int64_t instance_handle, IfcModel& model,
                                   IfcItem* parent) {
    auto item = std::make_shared<T>(LoadKey{}, model_handle, instance_handle, model, parent);
    item->LoadSubtree();
    model.RegisterItem(item);
    return item;
  }

 private:
  void LoadSubtree();
  void LoadGeometry();
  void LoadContainmentChildren();
  void LoadDecompositionChildren();
  void LoadChildren(const char16_t* inverse_attribute, const char16_t* relation_entity,
                    const char16_t* member_attribute);
  void LoadPropertySets();
  void LoadRelDefinesByProperties(std::int64_t relation);

  std::optional<std::string> classification_name_;
  std::optional<std::string> name_;
  std::optional<std::string> global_id_;
  std::optional<std::string> long_name_;
  std::shared_ptr<std::unordered_set<std::int64_t>> visited_children_;
  std::shared_ptr<const IfcGeometry> geometry_;
  std::shared_ptr<ChildList> children_;
  std::shared_ptr<QuantityList> quantities_;
  std::shared_ptr<PropertySetList> property_sets_;
  IfcModel* model_;
  IfcItem* parent_;
  std::int64_t model_handle_;
  std::int64_t instance_handle_;
};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
