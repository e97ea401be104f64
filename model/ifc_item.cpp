/*
 * Loads an IFC instance and its subtree through the engine. Load constructs the item and runs
 * LoadSubtree, which puts the instance on the model's load path, triangulates it, loads
 * containment children and then decomposition children (each by a recursive Load), and then its
 * property sets and quantities. The model registers the item only after all of this returns, so
 * descendants are registered before their ancestors. Every item of a model shares the model's load
 * path, its caches of quantity sets and property sets, and its count of skipped instances.
 */
#include "model/ifc_item.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "common/errors.h"
#include "model/engine_access.h"
#include "model/ifc_engine_wrapper.h"
#include "model/ifc_geometry_builder.h"
#include "model/ifc_property.h"
#include "model/ifc_property_set.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {
namespace {

constexpr std::int64_t kFormatSetting = 0x0F001724;
constexpr std::int64_t kFormatMask = 0x0F00172C;
constexpr std::uint32_t kDefaultColour = 0x7A7A7AFF;

// Keeps an instance on the model's load path while its subtree loads, also when loading fails.
class LoadPathEntry {
 public:
  LoadPathEntry(std::unordered_set<std::int64_t>& path, std::int64_t instance) : path_(path), instance_(instance) {}
  // The destructor also runs when a load step throws, so a failed subtree never leaves its
  // instance on the path, where it would block later loads of that instance.
  ~LoadPathEntry() { path_.erase(instance_); }
  LoadPathEntry(const LoadPathEntry&) = delete;
  LoadPathEntry& operator=(const LoadPathEntry&) = delete;

 private:
  std::unordered_set<std::int64_t>& path_;
  std::int64_t instance_;
};

std::size_t BufferLength(std::int64_t count, std::size_t per_element, const char* what) {
  // The limit keeps count × per_element × 8 bytes within size_t, and a negative count is refused.
  // 3 vertices at 10 doubles each give 30. The counts come from the engine, so they are checked
  // before any allocation.
  if (count < 0 || static_cast<std::uint64_t>(count) > std::numeric_limits<std::size_t>::max() / per_element / 8) {
    throw IndexOutOfRangeError(std::string("The engine reported ") + std::to_string(count) + " " + what +
                               ", which no buffer can hold.");
  }
  return static_cast<std::size_t>(count) * per_element;
}

// Frees scratch buffers above kKeptScratchBytes when the item is done.
class ScratchRelease {
 public:
  // That is 32 MiB. An item of one million vertices needs 10 million doubles, about 80 MB, so its
  // vertex buffer is freed afterwards. Index buffers are kept up to 8,388,608 indices.
  static constexpr std::size_t kKeptScratchBytes = std::size_t{32} << 20;
  ScratchRelease(std::vector<double>& vertices, std::vector<std::int32_t>& indices)
      : vertices_(vertices), indices_(indices) {}
  ~ScratchRelease() {
    // Swapping with an empty vector releases the capacity, which clear would keep.
    if (vertices_.capacity() * sizeof(double) > kKeptScratchBytes) std::vector<double>().swap(vertices_);
    if (indices_.capacity() * sizeof(std::int32_t) > kKeptScratchBytes) std::vector<std::int32_t>().swap(indices_);
  }
  ScratchRelease(const ScratchRelease&) = delete;
  ScratchRelease& operator=(const ScratchRelease&) = delete;

 private:
  std::vector<double>& vertices_;
  std::vector<std::int32_t>& indices_;
};

}  // namespace

std::shared_ptr<IfcItem> IfcItem::Load(std::int64_t model_handle, std::int64_t instance_handle, IfcModel& model,
                                       IfcItem* parent) {
  // Children are loaded through this same function, so the recursion follows the instance graph
  // depth first.
  return LoadAs<IfcItem>(model_handle, instance_handle, model, parent);
}

IfcItem::IfcItem(LoadKey, std::int64_t model_handle, std::int64_t instance_handle, IfcModel& model, IfcItem* parent)
    : visited_children_(std::make_shared<std::unordered_set<std::int64_t>>()),
      children_(std::make_shared<ChildList>()),
      quantities_(std::make_shared<QuantityList>()),
      property_sets_(std::make_shared<PropertySetList>()),
      model_(&model),
      parent_(parent),
      model_handle_(model_handle),
      instance_handle_(instance_handle) {}

IfcItem::IfcItem(const IfcItem& other)
    : Models::IFC::IIfcItem(),
      visited_children_(other.visited_children_),
      geometry_(other.geometry_),
      children_(other.children_),
      quantities_(other.quantities_),
      property_sets_(other.property_sets_),
      model_(other.model_),
      parent_(other.parent_),
      model_handle_(other.model_handle_),
      instance_handle_(other.instance_handle_) {}

void IfcItem::LoadSubtree() {
  // The instance is put on the path before the guard is built, so the guard only removes an entry
  // that was made.
  model_->EnterLoadPath(instance_handle_);
  const LoadPathEntry on_path(model_->load_path_, instance_handle_);
  // The order of these steps is the order of the item's children: containment children come before
  // decomposition children.
  LoadGeometry();
  LoadContainmentChildren();
  LoadDecompositionChildren();
  LoadPropertySets();
}

std::optional<std::string> IfcItem::Name() {
  return EngineAccess::LazyText(name_, [&] { return EngineAccess::TextAttribute(instance_handle_, u"Name"); });
}

std::optional<std::string> IfcItem::LongName() {
  return EngineAccess::LazyText(long_name_,
                                [&] { return EngineAccess::TextAttribute(instance_handle_, u"LongName"); });
}

std::optional<std::string> IfcItem::GlobalId() {
  return EngineAccess::LazyText(global_id_,
                                [&] { return EngineAccess::TextAttribute(instance_handle_, u"GlobalID"); });
}

std::optional<std::string> IfcItem::ClassificationName() {
  // The classification is the entity name of the instance, not an attribute of it.
  return EngineAccess::LazyText(classification_name_, [&] { return EngineAccess::EntityNameOf(instance_handle_); });
}

void IfcItem::SetFormat(std::int64_t model_handle) {
  IfcEngineWrapper::setFormat(model_handle, kFormatSetting, kFormatMask);
}

void IfcItem::LoadGeometry() {
  SetFormat(model_handle_);
  IfcEngineWrapper::setFilter(model_handle_, 2, 2);
  IfcEngineWrapper::circleSegments(8, 5);
  std::int64_t vertex_count = 0;
  std::int64_t index_count = 0;
  std::int64_t transformation_count = 0;
  // The format, filter and circle settings are given before this call, which reports the counts
  // that size the buffers.
  IfcEngineWrapper::CalculateInstance(instance_handle_, &vertex_count, &index_count, &transformation_count);
  // An item with no vertices or no indices keeps a null geometry, so Geometry() returns null for
  // it.
  if (vertex_count == 0 || index_count == 0) return;

  // Buffers kept from item to item: fresh ones per item cost an allocation and page faults each.
  // What an unusually large item needed is given back afterwards.
  thread_local std::vector<double> vertices;
  thread_local std::vector<std::int32_t> indices;
  // It is built before the builder, so it is destroyed after it; the buffers are trimmed only once
  // the builder no longer borrows them.
  const ScratchRelease release{vertices, indices};
  // assign reuses the capacity from earlier items and zero-fills the buffers before the engine
  // writes into them.
  vertices.assign(BufferLength(vertex_count, IfcGeometryBuilder::kDoublesPerVertex, "vertices"), 0.0);
  indices.assign(BufferLength(index_count, 1, "indices"), 0);
  std::int64_t geometry_instance = 0;
  IfcEngineWrapper::owlGetInstance(model_handle_, instance_handle_, &geometry_instance);
  IfcEngineWrapper::SetDefaultColor(model_handle_, kDefaultColour, kDefaultColour, kDefaultColour, kDefaultColour);
  // The engine fills the scratch buffers here; the builder below reads them as spans and does not
  // copy them.
  IfcEngineWrapper::UpdateInstanceVertexBuffer(geometry_instance, vertices.data());
  IfcEngineWrapper::UpdateInstanceIndexBuffer(geometry_instance, indices.data());

  const std::int64_t face_count = IfcEngineWrapper::getConceptualFaceCnt(instance_handle_);
  // The engine's face count only sizes a reservation, so it is clamped: a negative count reserves
  // nothing and a huge one reserves at most 1,048,576 faces. The loop below still runs over the
  // unclamped count.
  const auto expected_faces = static_cast<std::size_t>(std::clamp<std::int64_t>(face_count, 0, 1 << 20));
  IfcGeometryBuilder builder(vertices, indices, expected_faces);
  for (std::int64_t face = 0; face < face_count; ++face) {
    std::int64_t start = 0;
    std::int64_t count = 0;
    std::int64_t lines_start = 0, lines_count = 0, points_start = 0, points_count = 0;
    std::int64_t polygons_start = 0, polygons_count = 0, conceptual_polygons = 0;
    IfcEngineWrapper::getConceptualFaceEx(instance_handle_, face, &start, &count, &lines_start, &lines_count,
                                          &points_start, &points_count, &polygons_start, &polygons_count,
                                          &conceptual_polygons, &conceptual_polygons);
    // Only the triangle range of each face is used; the builder checks it against the index
    // buffer.
    builder.AddFace(start, count);
  }
  // The thread-local buffers stay behind for the next item, and the geometry owns its own copies.
  geometry_ = builder.Finish();
}

void IfcItem::LoadContainmentChildren() {
  LoadChildren(u"ContainsElements", u"IFCRELCONTAINEDINSPATIALSTRUCTURE", u"RelatedElements");
}

void IfcItem::LoadDecompositionChildren() { LoadChildren(u"IsDecomposedBy", u"IFCRELAGGREGATES", u"RelatedObjects"); }

void IfcItem::LoadChildren(const char16_t* inverse_attribute, const char16_t* relation_entity,
                           const char16_t* member_attribute) {
  const std::int64_t relations = EngineAccess::AggregateAttribute(instance_handle_, inverse_attribute);
  // A null aggregate means the instance has no such relations.
  if (relations == 0) return;
  const std::int64_t relation_count = IfcEngineWrapper::sdaiGetMemberCount(relations);
  for (std::int64_t r = 0; r < relation_count; ++r) {
    const std::int64_t relation = EngineAccess::InstanceMember(relations, r);
    // Relations of other entities reachable through the same inverse attribute are skipped.
    if (!EngineAccess::IsOfEntity(model_handle_, relation, relation_entity)) continue;
    const std::int64_t members = EngineAccess::AggregateAttribute(relation, member_attribute);
    const std::int64_t member_count = EngineAccess::MemberCount(members);
    for (std::int64_t m = 0; m < member_count; ++m) {
      const std::int64_t child = EngineAccess::InstanceMember(members, m);
      // A null member is skipped, and the visited set keeps a child from being loaded twice by
      // this parent, for example when two relations both list it. The set is shared with copies of
      // the item.
      if (child == 0 || visited_children_->contains(child)) continue;
      // A child that is already being loaded above this item would make it its own descendant.
      if (model_->IsOnLoadPath(child)) continue;
      // An instance of an entity that the schema does not know (a newer IFC entity read with an
      // older schema) has no entity name to register under, and no attribute, child or shape
      // the engine can read: it is left out and counted, instead of failing the whole file.
      if (IfcEngineWrapper::sdaiGetInstanceType(child) == 0) {
        // The count lives on the model, so it covers every item of the load.
        ++model_->skipped_unknown_instances_;
        continue;
      }
      // The child is marked before its load, so an exception inside the child's subtree still
      // leaves it marked.
      visited_children_->insert(child);
      // this is passed as the parent, and the child is registered by Load before it is appended
      // here.
      children_->push_back(Load(model_handle_, child, *model_, this));
    }
  }
}

void IfcItem::LoadPropertySets() {
  const std::int64_t relations = EngineAccess::AggregateAttribute(instance_handle_, u"IsDefinedBy");
  const std::int64_t count = EngineAccess::MemberCount(relations);
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t relation = EngineAccess::InstanceMember(relations, i);
    if (EngineAccess::IsOfEntity(model_handle_, relation, u"IFCRELDEFINESBYPROPERTIES")) {
      LoadRelDefinesByProperties(relation);
    }
  }
}

void IfcItem::LoadRelDefinesByProperties(std::int64_t relation) {
  const std::int64_t definition = EngineAccess::InstanceAttribute(relation, u"RelatingPropertyDefinition");
  if (EngineAccess::IsOfEntity(model_handle_, definition, u"IFCELEMENTQUANTITY")) {
    // The first item that reaches a quantity set builds its list; every later item copies the same
    // shared properties and asks the engine for nothing.
    const auto [known, added] = model_->quantity_sets_.try_emplace(definition);
    if (added) {
      const std::int64_t quantities = EngineAccess::AggregateAttribute(definition, u"Quantities");
      const std::int64_t count = EngineAccess::MemberCount(quantities);
      for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t member = EngineAccess::InstanceMember(quantities, i);
        if (member == 0) continue;
        // Properties are stored by instance handle; the quantity set itself is not kept as an
        // object.
        known->second.push_back(std::make_shared<IfcProperty>(model_handle_, member));
      }
    }
    // The item gets its own copies of the shared pointers, so its quantity list can mix several
    // sets.
    quantities_->insert(quantities_->end(), known->second.begin(), known->second.end());
  } else if (EngineAccess::IsOfEntity(model_handle_, definition, u"IFCPROPERTYSET")) {
    // operator[] makes a null entry for a new definition, which the next line fills once; later
    // items share that property set.
    auto& set = model_->property_sets_[definition];
    if (set == nullptr) set = std::make_shared<IfcPropertySet>(model_handle_, definition);
    property_sets_->push_back(set);
  }
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
