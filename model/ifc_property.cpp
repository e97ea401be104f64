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

// Whether `text` upper-cased by the same rule equals `upper`, without making the upper-case copy.
bool EqualsUpperCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> IfcProperty::Name() {
  return EngineAccess::LazyText(name_, [&] { return EngineAccess::TextAttribute(instance_handle_, u"Name"); });
}

std::optional<std::string> IfcProperty::ValueTypeName() { return ValueTypeNameRef(); }

const std::optional<std::string>& IfcProperty::ValueTypeNameRef() {
  return EngineAccess::LazyText(value_type_name_, [&] { return EngineAccess::EntityNameOf(instance_handle_); });
}

std::optional<std::string> IfcProperty::Value() {
  if (!EngineText::IsBlank(value_)) return value_;
  const std::optional<std::string>& kind = ValueTypeNameRef();
  const std::string_view kindText = kind ? std::string_view(*kind) : std::string_view();
  for (const auto& [entity, attribute] : kValueAttributes) {
    if (EqualsUpperCase(kindText, entity)) {
      value_ = EngineAccess::TextAttribute(instance_handle_, attribute);
      return value_;
    }
  }
  Console::WriteLine("Property " + Name().value_or("") + " of type " + UpperCase(std::string(kindText)) +
                     " is not supported and will be skipped.");
  return std::string(kNotSupported);
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
