/*
 * Builds an in-memory model for geometry tests: free functions make attribute Values of each kind,
 * and FakeModel answers the ModelView queries a BuildContext makes from a vector of instances with
 * name-keyed attributes. Tests add instances in dependency order, because add returns the
 * InstanceRef that later instances refer to, and a reference is just the 1-based position in that
 * vector. Inverse attributes are not stored; they are found by scanning every instance for a
 * forward reference, using a fixed table of inverse names. Fixture bundles the model with the
 * diagnostics, cache and settings that context() passes to a new BuildContext.
 */
#pragma once
// A hand-made model for geometry tests: instances with named attributes, no STEP file.

#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ifcengine/geometry/build_context.h"
#include "ifcengine/geometry/model_view.h"

namespace ifcengine::geometry::testing {

// Each helper sets the kind and only the member that kind reads, leaving the other members
// default.
inline Value num(double v) { Value x; x.kind = Value::Kind::kReal; x.real = v; return x; }
inline Value integer(std::int64_t v) { Value x; x.kind = Value::Kind::kInteger; x.integer = v; return x; }
inline Value text(std::string s) { Value x; x.kind = Value::Kind::kText; x.text = std::move(s); return x; }
inline Value enm(std::string s) { Value x; x.kind = Value::Kind::kEnum; x.text = std::move(s); return x; }
// Logicals are held as the text "T" or "F" rather than as a bool.
inline Value logical(bool b) { Value x; x.kind = Value::Kind::kLogical; x.text = b ? "T" : "F"; return x; }
inline Value ref(InstanceRef r) { Value x; x.kind = Value::Kind::kRef; x.ref = r; return x; }
inline Value list(std::vector<Value> items) { Value x; x.kind = Value::Kind::kList; x.list = std::move(items); return x; }
inline Value nums(std::initializer_list<double> v) {
  std::vector<Value> items;
  for (double d : v) items.push_back(num(d));
  return list(items);
}
inline Value ints(std::initializer_list<std::int64_t> v) {
  std::vector<Value> items;
  for (std::int64_t d : v) items.push_back(integer(d));
  return list(items);
}
// Attaches a type name to a value, for attributes whose value must carry its type.
inline Value typed(std::string type, Value v) { v.type_name = std::move(type); return v; }
inline Value refs(std::initializer_list<InstanceRef> v) {
  std::vector<Value> items;
  for (InstanceRef r : v) items.push_back(ref(r));
  return list(items);
}

class FakeModel : public ModelView {
 public:
  // Keys go through upperCase here just as attribute() and inverse() look them up. The returned id
  // is the new size, that is the 1-based position, so the first instance is 1 and 0 stays free as
  // the null reference.
  InstanceRef add(std::string entity, std::vector<std::pair<std::string, Value>> attrs) {
    instances_.push_back({std::move(entity), {}});
    for (auto& [k, v] : attrs) instances_.back().attrs[upperCase(k)] = std::move(v);
    return InstanceRef{instances_.size()};
  }
  void setLengthUnit(double metres) { length_unit_ = metres; }

  // Shorthands for the common geometric instances.
  InstanceRef point(double x, double y, double z) { return add("IfcCartesianPoint", {{"Coordinates", nums({x, y, z})}}); }
  InstanceRef point2(double x, double y) { return add("IfcCartesianPoint", {{"Coordinates", nums({x, y})}}); }
  InstanceRef dir(double x, double y, double z) { return add("IfcDirection", {{"DirectionRatios", nums({x, y, z})}}); }
  // An absent axis or reference direction is a default InstanceRef, which tests false and is
  // stored as an empty Value, leaving the attribute unset.
  InstanceRef placement(InstanceRef location, InstanceRef axis = {}, InstanceRef ref_dir = {}) {
    return add("IfcAxis2Placement3D", {{"Location", ref(location)}, {"Axis", axis ? ref(axis) : Value{}},
                                       {"RefDirection", ref_dir ? ref(ref_dir) : Value{}}});
  }
  InstanceRef origin() { return placement(point(0, 0, 0)); }

  std::string entityName(InstanceRef r) const override { return valid(r) ? at(r).entity : std::string(); }
  // Compares whole entity names only, so an instance counts as a kind of just the entity it was
  // added as.
  bool isKindOf(InstanceRef r, std::string_view name) const override {
    return valid(r) && upperCase(at(r).entity) == upperCase(name);
  }
  // Invalid references and unknown attributes both yield an empty Value.
  Value attribute(InstanceRef r, std::string_view name) const override {
    if (!valid(r)) return {};
    auto it = at(r).attrs.find(upperCase(name));
    return it == at(r).attrs.end() ? Value{} : it->second;
  }
  std::vector<InstanceRef> inverse(InstanceRef r, std::string_view name) const override {
    // Maps each supported inverse name to the entity holding the forward reference and that
    // attribute's key, written in upper case to match stored keys; any other inverse name yields
    // an empty result.
    static const std::map<std::string, std::pair<std::string, std::string>> kInverse{
        {"STYLEDBYITEM", {"IFCSTYLEDITEM", "ITEM"}},
        {"HASASSOCIATIONS", {"IFCRELASSOCIATESMATERIAL", "RELATEDOBJECTS"}},
        {"HASREPRESENTATION", {"IFCMATERIALDEFINITIONREPRESENTATION", "REPRESENTEDMATERIAL"}},
        {"HASCOLOURS", {"IFCINDEXEDCOLOURMAP", "MAPPEDTO"}},
    };
    std::vector<InstanceRef> out;
    auto it = kInverse.find(upperCase(name));
    if (it == kInverse.end()) return out;
    for (std::size_t i = 0; i < instances_.size(); ++i) {
      if (upperCase(instances_[i].entity) != it->second.first) continue;
      auto a = instances_[i].attrs.find(it->second.second);
      if (a == instances_[i].attrs.end()) continue;
      // The forward attribute may be a single reference or a list of them, so both the value
      // itself and each list element are checked.
      bool hit = a->second.kind == Value::Kind::kRef && a->second.ref == r;
      for (const Value& e : a->second.list) hit = hit || (e.kind == Value::Kind::kRef && e.ref == r);
      // Position i is turned back into the 1-based id.
      if (hit) out.push_back(InstanceRef{i + 1});
    }
    return out;
  }
  std::vector<InstanceRef> instancesOf(std::string_view name) const override {
    std::vector<InstanceRef> out;
    for (std::size_t i = 0; i < instances_.size(); ++i)
      if (upperCase(instances_[i].entity) == upperCase(name)) out.push_back(InstanceRef{i + 1});
    return out;
  }
  // Length defaults to one metre per unit until setLengthUnit changes it; angles are always in
  // radians.
  double lengthUnitInMetres() const override { return length_unit_; }
  double planeAngleUnitInRadians() const override { return 1.0; }

 private:
  struct Instance {
    std::string entity;
    std::map<std::string, Value> attrs;
  };
  // Ids run from 1 to the number of instances; at() subtracts one and relies on valid() having
  // been checked first.
  bool valid(InstanceRef r) const { return r.id >= 1 && r.id <= instances_.size(); }
  const Instance& at(InstanceRef r) const { return instances_[r.id - 1]; }
  std::vector<Instance> instances_;
  double length_unit_ = 1.0;
};

// A model with the context a builder needs.
struct Fixture {
  FakeModel model;
  Diagnostics diagnostics;
  MappedShapeCache mapped;
  GeometrySettings settings;
  // Each call makes a new BuildContext over the fixture's own members.
  BuildContext context() { return BuildContext(model, settings, diagnostics, mapped); }
};

}  // namespace ifcengine::geometry::testing
