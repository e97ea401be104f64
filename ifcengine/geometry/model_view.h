#pragma once
// What the geometry layer needs to read from a model: entity names, attribute values by name,
// inverse attributes, and the model's units. The access layer implements it (access_view.cpp);
// tests implement it over hand-made instances. Every method is safe for any reference: an unknown
// instance or attribute gives a null value, an empty name, an empty list.
//
// Implementations must be safe to call from several threads at once (the shape cache builds in
// worker threads); reads never change what a later read returns.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ifcengine::geometry {

// An instance of the model, by a number the view chooses (the access view: slot + 1). 0 is none.
struct InstanceRef {
  std::uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  friend bool operator==(const InstanceRef&, const InstanceRef&) = default;
  friend auto operator<=>(const InstanceRef&, const InstanceRef&) = default;
};

// One attribute value. Typed select values (IFCPARAMETERVALUE(0.5), IFCLINEINDEX((1,2))) carry
// their type name in upper case in type_name, with the wrapped value as this value's content.
struct Value {
  enum class Kind : std::uint8_t { kNull, kReal, kInteger, kLogical, kText, kEnum, kRef, kList };
  Kind kind = Kind::kNull;
  double real = 0.0;
  std::int64_t integer = 0;
  std::string text;  // kText, kEnum (without dots), kLogical (T, F, U)
  InstanceRef ref;
  std::vector<Value> list;
  std::string type_name;

  bool isNull() const { return kind == Kind::kNull; }
  bool isNumber() const { return kind == Kind::kReal || kind == Kind::kInteger; }
  double number(double fallback = 0.0) const {
    return kind == Kind::kReal ? real : kind == Kind::kInteger ? static_cast<double>(integer) : fallback;
  }
  // True for .T.; false for .F., .U., and anything else.
  bool isTrue() const { return (kind == Kind::kLogical || kind == Kind::kEnum) && text == "T"; }
};

// Rows of numbers of a list-of-lists attribute (CoordList, CoordIndex), flattened: row r is
// values[starts[r] .. starts[r + 1]). A flat list of numbers reads as one row.
struct NumberRows {
  std::vector<double> values;
  std::vector<std::uint32_t> starts{0};
  std::size_t rows() const { return starts.size() - 1; }
};

class ModelView {
 public:
  virtual ~ModelView() = default;
  // The entity name as the schema spells it ("IfcExtrudedAreaSolid"); empty when unknown.
  virtual std::string entityName(InstanceRef ref) const = 0;
  // True when the instance is of entity `name` or one of its subtypes (case-insensitive name).
  virtual bool isKindOf(InstanceRef ref, std::string_view name) const = 0;
  // Explicit attribute by name (case-insensitive), inherited ones included.
  virtual Value attribute(InstanceRef ref, std::string_view name) const = 0;
  // Inverse attribute by name (case-insensitive): the instances that refer to this one.
  virtual std::vector<InstanceRef> inverse(InstanceRef ref, std::string_view name) const = 0;
  // All instances of entity `name` and its subtypes, in file order.
  virtual std::vector<InstanceRef> instancesOf(std::string_view name) const = 0;
  // Bulk read of numeric tables; the default goes through attribute().
  virtual NumberRows numberRows(InstanceRef ref, std::string_view name) const;
  // Factors from the model's units to metres and radians.
  virtual double lengthUnitInMetres() const = 0;
  virtual double planeAngleUnitInRadians() const = 0;
};

}  // namespace ifcengine::geometry
