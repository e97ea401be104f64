/*
 * Adapts an access::Model to the geometry layer's ModelView. Each query turns an InstanceRef into
 * a slot, reads through the model, and returns InstanceRefs or geometry Values built by convert.
 * Instances whose entity the schema lacks, but whose parameters have the product layout, are still
 * answered. isKindOf, raw and instancesOf let them pass as products and expose three positional
 * attributes. numberRows skips the Value tree and copies numbers straight into flat rows.
 */
#include "ifcengine/geometry/access_view.h"

#include <algorithm>
#include <iterator>

namespace ifcengine::geometry {
namespace {

// Recursively copies an access value into a geometry Value. Null, derived and binary values, and
// anything nested more than 32 levels deep, come back as a default Value. A typed value is
// unwrapped to its inner value and keeps the wrapper's type name, so a typed real becomes a kReal
// Value that carries the wrapper's name in type_name.
Value convert(const access::Value& v, int depth = 0) {
  Value out;
  if (depth > 32) return out;
  switch (v.kind()) {
    case access::ValueKind::kNull:
    case access::ValueKind::kDerived:
    case access::ValueKind::kBinary:
      break;
    case access::ValueKind::kInteger:
      out.kind = Value::Kind::kInteger;
      out.integer = v.integer();
      break;
    case access::ValueKind::kReal:
      out.kind = Value::Kind::kReal;
      out.real = v.real();
      break;
    case access::ValueKind::kEnumeration:
      out.kind = Value::Kind::kEnum;
      out.text = std::string(v.enumeration());
      break;
    case access::ValueKind::kString:
      out.kind = Value::Kind::kText;
      out.text = v.string();
      break;
    case access::ValueKind::kReference:
      out.kind = Value::Kind::kRef;
      out.ref = AccessModelView::refOf(v.reference());
      break;
    case access::ValueKind::kList:
      out.kind = Value::Kind::kList;
      out.list.reserve(v.size());
      for (std::size_t i = 0; i < v.size(); ++i) out.list.push_back(convert(v[i], depth + 1));
      break;
    case access::ValueKind::kTyped:
      out = convert(v.inner(), depth + 1);
      out.type_name = std::string(v.typeName());
      break;
  }
  return out;
}

// Instances of entities the schema does not know (a newer schema's products read against an
// older schema file, e.g. IfcCourse in an IFC4X3 file read as IFC4X1) are taken as products when
// their parameters have the IfcProduct layout: GlobalId text first, ObjectPlacement and
// Representation at the places IfcProduct gives them (6th and 7th). Only those three attributes
// are read from them.
constexpr std::size_t kGlobalIdPosition = 0;
constexpr std::size_t kObjectPlacementPosition = 5;
constexpr std::size_t kRepresentationPosition = 6;

}  // namespace

// True only when the model reports the product layout for the slot and the parameter at index 6
// holds a valid reference. A product-shaped instance without a representation is not counted.
bool AccessModelView::isUnknownProduct(access::InstanceSlot slot) const {
  // Only those with a shape of their own are products to triangulate.
  return model_.hasProductLayout(slot) && model_.parameters(slot)[kRepresentationPosition].reference().valid();
}

AccessModelView::AccessModelView(const access::Model& model) : model_(model) {}

// An unknown entity, or a model without a schema, gives an empty name.
std::string AccessModelView::entityName(InstanceRef ref) const {
  const access::EntityIndex e = model_.entityOf(slotOf(ref));
  if (!e.valid() || !model_.schema()) return {};
  return model_.schema()->entity(e).name;
}

// The unknown-product rule is a fallback, used only when the schema test fails. Such an instance
// counts as `name` when IfcProduct is a kind of `name`, so asking for IfcProduct or one of its
// supertypes matches it, but asking for a subtype does not.
bool AccessModelView::isKindOf(InstanceRef ref, std::string_view name) const {
  const access::InstanceSlot slot = slotOf(ref);
  if (model_.isKindOf(slot, model_.findEntity(name))) return true;
  const access::EntityIndex product = model_.findEntity("IfcProduct");
  const access::EntityIndex asked = model_.findEntity(name);
  return asked.valid() && model_.schema()->isKindOf(product, asked) && isUnknownProduct(slot);
}

access::Value AccessModelView::raw(InstanceRef ref, std::string_view name) const {
  const access::InstanceSlot slot = slotOf(ref);
  // A null or out-of-range ref yields an empty value, which convert turns into a default Value.
  if (!slot.valid() || slot.value >= model_.instanceCount()) return {};
  if (!model_.entityOf(slot).valid()) {
    if (!isUnknownProduct(slot)) return {};
    const access::Value p = model_.parameters(slot);
    const schema::CaseInsensitiveEqual eq;
    // Names compare case-insensitively. Any other attribute of an unknown product yields an empty
    // value.
    if (eq(name, "GlobalId")) return p[kGlobalIdPosition];
    if (eq(name, "ObjectPlacement")) return p[kObjectPlacementPosition];
    if (eq(name, "Representation")) return p[kRepresentationPosition];
    return {};
  }
  return model_.attribute(slot, name);
}

Value AccessModelView::attribute(InstanceRef ref, std::string_view name) const { return convert(raw(ref, name)); }

std::vector<InstanceRef> AccessModelView::inverse(InstanceRef ref, std::string_view name) const {
  std::vector<InstanceRef> out;
  const access::InstanceSlot slot = slotOf(ref);
  if (!slot.valid() || slot.value >= model_.instanceCount()) return out;
  for (access::InstanceSlot s : model_.inverse(slot, name)) out.push_back(refOf(s));
  return out;
}

std::vector<InstanceRef> AccessModelView::instancesOf(std::string_view name) const {
  std::vector<InstanceRef> out;
  const access::EntityIndex e = model_.findEntity(name);
  if (!e.valid()) return out;
  for (access::InstanceSlot s : model_.extent(e)) out.push_back(refOf(s));
  const access::EntityIndex product = model_.findEntity("IfcProduct");
  // Unknown products join only queries for IfcProduct or its supertypes, and each such query scans
  // every slot of the model.
  if (product.valid() && model_.schema()->isKindOf(product, e)) {
    std::vector<InstanceRef> unknown;
    for (std::uint32_t i = 0; i < model_.instanceCount(); ++i)
      if (isUnknownProduct(access::InstanceSlot{i})) unknown.push_back(refOf(access::InstanceSlot{i}));
    if (!unknown.empty()) {
      std::vector<InstanceRef> merged;
      // std::merge interleaves two ordered ranges. The unknown list is in ascending slot order
      // because the loop above builds it that way.
      std::merge(out.begin(), out.end(), unknown.begin(), unknown.end(), std::back_inserter(merged));
      out = std::move(merged);
    }
  }
  return out;
}

NumberRows AccessModelView::numberRows(InstanceRef ref, std::string_view name) const {
  // Performance: coordinate lists of tessellated shapes hold up to millions of numbers; read them
  // straight from the value views without building a Value tree.
  NumberRows rows;
  const access::Value v = raw(ref, name);
  if (v.kind() != access::ValueKind::kList) return rows;
  const std::size_t n = v.size();
  // Only the first element decides whether the list holds rows. starts records the end offset of
  // each row in values. For example, ((1,2,3),(4,5,6)) gives values 1..6 and starts {3,6}, and a
  // flat (7,8) gives starts {2}. An empty list gives starts {0}, and a non-list leaves both
  // vectors empty.
  bool nested = n > 0 && v[0].kind() == access::ValueKind::kList;
  if (!nested) {
    rows.values.reserve(n);
    // Elements that are not numbers are stored as 0.0, so the offsets still line up.
    for (std::size_t i = 0; i < n; ++i) rows.values.push_back(v[i].number().value_or(0.0));
    rows.starts.push_back(static_cast<std::uint32_t>(rows.values.size()));
    return rows;
  }
  rows.values.reserve(n * 3);
  rows.starts.reserve(n + 1);
  for (std::size_t i = 0; i < n; ++i) {
    const access::Value row = v[i];
    const std::size_t m = row.size();
    for (std::size_t k = 0; k < m; ++k) rows.values.push_back(row[k].number().value_or(0.0));
    rows.starts.push_back(static_cast<std::uint32_t>(rows.values.size()));
  }
  return rows;
}

}  // namespace ifcengine::geometry
