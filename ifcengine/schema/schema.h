#pragma once
// EXPRESS schemas (ISO 10303-11) as the engine needs them: entities with their supertypes,
// explicit attributes in file order (inherited first), derived attributes, inverse attributes,
// and defined types. WHERE rules, functions and rules are not kept.
//
// A Schema is immutable once loaded and safe to read from any number of threads. Names are
// matched without regard to letter case; the schema keeps the canonical spelling.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ifcengine::schema {

// Index of an entity within its schema.
struct EntityIndex {
  std::uint32_t value = kNone;
  static constexpr std::uint32_t kNone = 0x7FFFFFFFu;
  bool valid() const { return value != kNone; }
  friend bool operator==(EntityIndex, EntityIndex) = default;
};

enum class AttributeKind : std::uint8_t { kNone, kExplicit, kDerived, kInverse };

// A resolved attribute of one entity: kExplicit gives the parameter position (inherited
// attributes first), kInverse an index into Entity::inverses, kDerived an index into
// Entity::derived.
struct AttributeId {
  AttributeKind kind = AttributeKind::kNone;
  std::uint32_t index = 0;
  bool valid() const { return kind != AttributeKind::kNone; }
};

struct ExplicitAttribute {
  std::string name;
  std::string type_name;  // the named base type, e.g. "IfcLabel"; empty for built-in types
  bool optional = false;
  bool aggregate = false;
  EntityIndex declared_in;     // the entity that declares it
  std::uint32_t own_index = 0; // position among the declaring entity's own attributes
  bool derived_here = false;   // redeclared as DERIVE in this entity: written as '*'
};

struct DerivedAttribute {
  std::string name;  // for a redeclared inherited attribute, its plain name
};

struct InverseAttribute {
  std::string name;
  std::string entity_name;  // the entity holding the FOR attribute
  EntityIndex entity;
  std::string for_attribute;
  bool aggregate = false;   // SET or BAG; false for a single instance
};

struct Entity {
  std::string name;        // canonical spelling, e.g. "IfcBuildingStorey"
  std::string upper_name;  // "IFCBUILDINGSTOREY"
  bool abstract = false;
  std::vector<std::string> supertype_names;
  std::vector<EntityIndex> supertypes;
  std::vector<EntityIndex> subtypes;  // direct subtypes
  std::vector<ExplicitAttribute> attributes;  // all explicit attributes, inherited first
  std::uint32_t own_begin = 0;                // first own attribute in `attributes`
  std::vector<DerivedAttribute> derived;
  std::vector<InverseAttribute> inverses;     // inherited ones included
};

enum class TypeKind : std::uint8_t { kSimple, kSelect, kEnumeration };

struct DefinedType {
  std::string name;
  TypeKind kind = TypeKind::kSimple;
  std::string underlying;              // kSimple: the underlying type's name
  std::vector<std::string> items;      // kSelect: the choices; kEnumeration: the identifiers
};

// Case-insensitive (ASCII) hashing and equality with look-up by std::string_view, so that
// finding a name allocates nothing.
struct CaseInsensitiveHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    std::uint64_t hash = 1469598103934665603ull;
    for (char c : text) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return static_cast<std::size_t>(hash);
  }
};
struct CaseInsensitiveEqual {
  using is_transparent = void;
  bool operator()(std::string_view l, std::string_view r) const {
    if (l.size() != r.size()) return false;
    for (std::size_t i = 0; i < l.size(); ++i) {
      char a = l[i], b = r[i];
      if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
      if (a != b) return false;
    }
    return true;
  }
};
template <typename T>
using NameMap = std::unordered_map<std::string, T, CaseInsensitiveHash, CaseInsensitiveEqual>;
// Keys that view names held elsewhere, for maps that live no longer than those names.
template <typename T>
using NameViewMap = std::unordered_map<std::string_view, T, CaseInsensitiveHash, CaseInsensitiveEqual>;

class Schema {
 public:
  // Parses EXPRESS text; returns null when no entity could be read.
  static std::unique_ptr<Schema> parse(std::string_view text);

  const std::string& name() const { return name_; }
  std::size_t entityCount() const { return entities_.size(); }
  const Entity& entity(EntityIndex index) const { return entities_[index.value]; }

  // Case-insensitive look-ups; EntityIndex{} / null when unknown.
  EntityIndex findEntity(std::string_view name) const;
  const DefinedType* findType(std::string_view name) const;
  AttributeId findAttribute(EntityIndex entity, std::string_view name) const;

  // True when `entity` is `ancestor` or one of its subtypes.
  bool isKindOf(EntityIndex entity, EntityIndex ancestor) const {
    if (!entity.valid() || !ancestor.valid() || entity.value >= entities_.size() || ancestor.value >= entities_.size())
      return false;
    const std::size_t bit = static_cast<std::size_t>(ancestor.value) * entities_.size() + entity.value;
    return (kind_of_[bit / 64] >> (bit % 64)) & 1u;
  }

  // The entity and its subtypes, each once.
  std::vector<EntityIndex> subtypesOf(EntityIndex entity) const;

 private:
  Schema() = default;
  Schema(const Schema&) = delete;
  Schema& operator=(const Schema&) = delete;
  bool link();

  std::string name_;
  std::vector<Entity> entities_;
  std::vector<DefinedType> types_;
  // Keyed by views of the names in entities_ and types_ (a Schema is never copied or moved).
  NameViewMap<std::uint32_t> entity_by_name_;
  NameViewMap<std::uint32_t> type_by_name_;
  struct LazyNames {
    std::atomic<bool> ready{false};  // names is complete and no longer written
    NameViewMap<AttributeId> names;
  };
  void indexNames(std::uint32_t entity) const;
  std::unique_ptr<LazyNames[]> attributes_by_name_;  // per entity, filled on first look-up
  mutable std::mutex names_mutex_;                   // serialises the filling
  std::vector<std::uint64_t> kind_of_;  // bit (ancestor * n + entity)
  friend class ExpressReader;
};

// The schema in the file at `path`, parsed once per process and shared by every model that
// uses it; null when the file cannot be read or parsed. Thread-safe.
std::shared_ptr<const Schema> loadSchema(const std::string& path);

// Upper-cases ASCII letters.
std::string toUpper(std::string_view text);

}  // namespace ifcengine::schema
