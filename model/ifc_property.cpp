#include "model/ifc_property.h"

#include <array>
#include <string_view>
#include <utility>

#include "common/console.h"
#include "model/engine_access.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {
namespace {

// The attribute that holds the value of each supported kind, by upper-case entity name.
constexpr std::array<std::pair<std::string_view, const char16_t*>, 7> kValueAttributes = {{
    {"IFCPROPERTYSINGLEVALUE", u"NominalValue"},
    {"IFCQUANTITYLENGTH", u"LengthValue"},
    {"IFCQUANTITYAREA", u"AreaValue"},
    {"IFCQUANTITYVOLUME", u"VolumeValue"},
    {"IFCQUANTITYCOUNT", u"CountValue"},
    {"IFCQUANTITYWEIGHT", u"WeightValue"},
    {"IFCQUANTITYTIME", u"TimeValue"},
}};

// Entity names are ASCII; upper-casing them by the invariant ASCII rule keeps a locale's special
// cases (a dotted capital I) from breaking the match.
std::string UpperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

std::optional<std::string> IfcProperty::Name() {
  return EngineAccess::LazyText(name_, [&] { return EngineAccess::TextAttribute(instance_handle_, u"Name"); });
}

std::optional<std::string> IfcProperty::ValueTypeName() {
  return EngineAccess::LazyText(value_type_name_, [&] { return EngineAccess::EntityNameOf(instance_handle_); });
}

std::optional<std::string> IfcProperty::Value() {
  if (!EngineText::IsBlank(value_)) return value_;
  const std::string kind = UpperCase(ValueTypeName().value_or(""));
  for (const auto& [entity, attribute] : kValueAttributes) {
    if (kind == entity) {
      value_ = EngineAccess::TextAttribute(instance_handle_, attribute);
      return value_;
    }
  }
  Console::WriteLine("Property " + Name().value_or("") + " of type " + kind + " is not supported and will be skipped.");
  return std::string(kNotSupported);
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
