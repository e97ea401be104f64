#pragma once
// The engine's model access: one opened STEP file read against one EXPRESS schema.
//
// Opening memory-maps the file and indexes every instance in one pass (16 bytes per instance
// plus 4 per id); an instance's parameters are parsed on first use into compact nodes (one
// 64-bit word per value, see model.cpp) that stay for the model's life.
//
// Thread safety: once `Model::open` has returned, every const member may be called from any
// number of threads at once. Lazy parsing publishes each instance's nodes atomically, and every
// lazily built index (extents, inverse and reference indexes, unit factors) is built once under
// std::call_once. Value views, spans and string views handed out stay valid until the model is
// destroyed. Destroying the model while other threads read it is the caller's error.
//
// Untrusted input: nothing a file holds makes a call crash or hang; malformed instances read as
// instances without attributes, unknown entities as instances of no type, missing references
// as null; statements that are no instance are left out and counted (skippedStatements).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ifcengine/schema/schema.h"
#include "ifcengine/step/node.h"
#include "ifcengine/step/step_file.h"

namespace ifcengine::access {

using schema::AttributeId;
using schema::AttributeKind;
using schema::EntityIndex;
using schema::Schema;

// Position of an instance in the model, in file order (0 .. instanceCount() - 1).
struct InstanceSlot {
  std::uint32_t value = kNone;
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  bool valid() const { return value != kNone; }
  friend bool operator==(InstanceSlot, InstanceSlot) = default;
  friend auto operator<=>(InstanceSlot, InstanceSlot) = default;
};

class Model;

enum class ValueKind : std::uint8_t {
  kNull,         // $, a missing attribute, or a reference to a missing instance
  kDerived,      // *
  kInteger,
  kReal,
  kEnumeration,  // booleans and logicals included (.T. .F. .U.)
  kString,
  kBinary,
  kReference,
  kList,
  kTyped,        // TYPE(value), e.g. IFCLENGTHMEASURE(2.5)
};

// A read-only view of one parameter value. Cheap to copy (three words); valid while its model
// lives. Accessors of the wrong kind answer a neutral value (0, empty, null).
class Value {
 public:
  Value() = default;

  ValueKind kind() const;
  bool isNull() const { return kind() == ValueKind::kNull || kind() == ValueKind::kDerived; }
  bool isNumber() const { return kind() == ValueKind::kInteger || kind() == ValueKind::kReal; }

  std::int64_t integer() const;          // kInteger (a real is truncated)
  double real() const;                   // kReal or kInteger
  std::string_view enumeration() const;  // kEnumeration: identifier without dots, upper case as written
  // kEnumeration: .T. true, .F. false, anything else (.U., not an enumeration) none.
  std::optional<bool> boolean() const;
  std::string string() const;            // kString, decoded to UTF-8
  void appendString(std::string& out) const;  // the same, appended to a reused buffer
  std::string_view rawBytes() const;     // kString or kBinary: the bytes as written in the file
  InstanceSlot reference() const;        // kReference to an existing instance, else none

  std::size_t size() const;              // kList: number of members
  Value operator[](std::size_t index) const;  // kList member; a null value out of range

  std::string_view typeName() const;     // kTyped: the type keyword as written (upper case)
  Value inner() const;                   // kTyped: the wrapped value

  // A number, also through any typed wrapper (IFCLENGTHMEASURE(2.5) gives 2.5).
  std::optional<double> number() const;

  // Identifies the stored value (equal for views of the same value); null for a null view.
  const void* identity() const { return nodes_ ? static_cast<const void*>(nodes_ + index_) : nullptr; }

 private:
  friend class Model;
  Value(const Model* model, const std::uint64_t* nodes, std::uint32_t index) : model_(model), nodes_(nodes), index_(index) {}
  step::Node node() const;  // the stored value, unpacked

  const Model* model_ = nullptr;
  const std::uint64_t* nodes_ = nullptr;
  std::uint32_t index_ = 0;
};

// Header attribute numbers (ISO 10303-21 FILE_DESCRIPTION, FILE_NAME, FILE_SCHEMA).
enum class HeaderItem : std::uint8_t {
  kDescription = 0,        // list
  kImplementationLevel,
  kName,
  kTimeStamp,
  kAuthor,                 // list
  kOrganization,           // list
  kPreprocessorVersion,
  kOriginatingSystem,
  kAuthorization,
  kSchemaIdentifiers,      // list
};
inline constexpr std::size_t kHeaderItemCount = 10;


class Model {
 public:
  // Opens `path`. With `schema` null only the header is read. Returns null on failure with
  // `error` telling why (not found, not a STEP file, truncated, no DATA section).
  static std::unique_ptr<Model> open(const std::string& path, std::shared_ptr<const Schema> schema,
                                     step::OpenError* error = nullptr);
  // The same over bytes held in memory (tests, fuzzing).
  static std::unique_ptr<Model> openText(std::string_view text, std::shared_ptr<const Schema> schema,
                                         step::OpenError* error = nullptr);
  ~Model();

  const Schema* schema() const { return schema_.get(); }
  std::size_t instanceCount() const { return file_->records().size(); }
  std::size_t skippedInstanceCount() const { return file_->skippedCount(); }

  // The statements of the DATA sections that the model leaves out: those that are no readable
  // instance, those that repeat an earlier id, and instances of entities the schema lacks (other
  // than those read as products, see hasProductLayout). `first_id` and `first_line` (1-based)
  // name the first of them in file order; `first_id` is 0 when that statement has no id, both
  // are 0 when nothing was left out. Costs a pass over the index and a parse of each instance of
  // an unknown entity.
  struct SkippedStatements {
    std::size_t unreadable = 0;
    std::size_t repeated = 0;
    std::size_t unknown_entity = 0;
    std::uint64_t first_id = 0;
    std::size_t first_line = 0;
    std::size_t total() const { return unreadable + repeated + unknown_entity; }
  };
  SkippedStatements skippedStatements() const;

  // Header values: the `sub_item`-th text of a header item (sub-item 0 for single items).
  // nullopt when it does not exist; an existing "$" reads as an existing absent text.
  struct HeaderText {
    bool exists = false;
    std::optional<std::string> text;
  };
  HeaderText headerText(HeaderItem item, std::size_t sub_item) const;

  // Instances.
  InstanceSlot findInstance(std::uint64_t step_id) const;
  std::uint64_t stepId(InstanceSlot slot) const;
  EntityIndex entityOf(InstanceSlot slot) const;  // invalid for unknown entities and bad slots
  bool isComplex(InstanceSlot slot) const;
  bool isKindOf(InstanceSlot slot, EntityIndex entity) const;
  EntityIndex findEntity(std::string_view name) const;  // case-insensitive

  // All instances of `entity` and its subtypes, in file order. Built once per entity.
  std::span<const InstanceSlot> extent(EntityIndex entity) const;

  // Attributes. Resolve a name once per entity with `attributeId`, then read cheaply.
  AttributeId attributeId(EntityIndex entity, std::string_view name) const;
  // Explicit attribute at a resolved position (inherited first); null when absent. For a
  // complex instance the attribute is found in the part of its declaring entity.
  Value attribute(InstanceSlot slot, AttributeId id) const;
  // Convenience: resolves the name against the instance's own entity on every call.
  Value attribute(InstanceSlot slot, std::string_view name) const;
  // All parameters of the instance as written (a complex instance: one kTyped per part).
  Value parameters(InstanceSlot slot) const;
  // True when the instance's parameters could not be parsed (it then has no attributes).
  bool isMalformed(InstanceSlot slot) const;

  // Instances of entities the schema does not know (a newer schema's products and spatial
  // elements read with an older schema file, e.g. IfcRoad of IFC4X3 read as IFC4X1):
  // `keyword` is the entity keyword as written (upper case; empty for a complex instance or a
  // bad slot), and `hasProductLayout` tells whether the parameters have the IfcProduct layout:
  // a GlobalId text first, then ObjectPlacement and Representation (6th and 7th) null or of the
  // kinds IfcProduct gives them.
  std::string_view keyword(InstanceSlot slot) const;
  bool hasProductLayout(InstanceSlot slot) const;

  // Inverse attributes: the instances of the inverse's entity (and subtypes) whose FOR attribute
  // refers to `slot`, directly or inside an aggregate, in file order, each once.
  std::span<const InstanceSlot> inverse(InstanceSlot slot, AttributeId id) const;
  std::span<const InstanceSlot> inverse(InstanceSlot slot, std::string_view name) const;
  // The general form: instances of `source` (with subtypes) whose attribute `attribute_name`
  // refers to `target`. The index for each (source, attribute) is built once per model.
  std::span<const InstanceSlot> referencing(InstanceSlot target, EntityIndex source,
                                            std::string_view attribute_name) const;

  // Units of the project's IfcUnitAssignment (the first IfcProject; without one, the first
  // IfcUnitAssignment of the file). Length: metres per file unit; plane angle: radians per file
  // unit. 1.0 when the file names no such unit.
  double lengthUnitFactor() const;
  double planeAngleUnitFactor() const;
  // Metres (radians, ...) per unit for the named unit type, e.g. "LENGTHUNIT"; 1.0 when none.
  double unitFactor(std::string_view unit_type) const;

  // The mapped file bytes (for diagnostics).
  std::string_view bytes() const { return file_->bytes(); }

 private:
  struct Impl;
  Model() = default;
  static std::unique_ptr<Model> openMapped(std::unique_ptr<step::MappedFile> file, std::shared_ptr<const Schema> schema,
                                           step::OpenError* error);
  void readHeaderValues();
  const std::uint64_t* nodesOf(InstanceSlot slot) const;
  friend class Value;

  std::shared_ptr<const Schema> schema_;
  std::unique_ptr<step::StepFile> file_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ifcengine::access
