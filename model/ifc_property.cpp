#include "model/ifc_property.h"

#include <array>
#include <mutex>
#include <unordered_set>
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

namespace {

struct KeptTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  std::size_t operator()(const auto& kept) const { return (*this)(std::string_view(kept.text)); }
};
struct KeptTextEqual {
  using is_transparent = void;
  static std::string_view view(std::string_view text) { return text; }
  static std::string_view view(const auto& kept) { return kept.text; }
  bool operator()(const auto& a, const auto& b) const { return view(a) == view(b); }
};

}  // namespace

// The process-wide copy of an engine answer, or null for none. Texts are kept for the life of the
// process, as the properties that point to them are. Locked: properties may be read off the main
// thread once exports overlap.
const IfcProperty::KeptText* IfcProperty::Keep(std::optional<std::string> text) {
  if (!text) return nullptr;
  static std::mutex mutex;
  static std::unordered_set<KeptText, KeptTextHash, KeptTextEqual> texts;
  const std::lock_guard lock(mutex);
  if (const auto known = texts.find(std::string_view(*text)); known != texts.end()) return &*known;
  const bool blank = EngineText::IsBlank(text);
  return &*texts.insert(KeptText{std::move(*text), blank}).first;
}

std::optional<std::string> IfcProperty::Name() {
  if (name_ == nullptr || name_->blank) name_ = Keep(EngineAccess::TextAttribute(instance_handle_, u"Name"));
  return CopyOf(name_);
}

std::optional<std::string> IfcProperty::ValueTypeName() { return CopyOf(ValueTypeNameRef()); }

const IfcProperty::KeptText* IfcProperty::ValueTypeNameRef() {
  if (value_type_name_ == nullptr || value_type_name_->blank) {
    value_type_name_ = Keep(EngineAccess::EntityNameOf(instance_handle_));
  }
  return value_type_name_;
}

std::optional<std::string> IfcProperty::Value() {
  if (value_ != nullptr && !value_->blank) return value_->text;
  const KeptText* kind = ValueTypeNameRef();
  const std::string_view kindText = kind != nullptr ? std::string_view(kind->text) : std::string_view();
  for (const auto& [entity, attribute] : kValueAttributes) {
    if (EqualsUpperCase(kindText, entity)) {
      value_ = Keep(EngineAccess::TextAttribute(instance_handle_, attribute));
      return CopyOf(value_);
    }
  }
  Console::WriteLine("Property " + Name().value_or("") + " of type " + UpperCase(std::string(kindText)) +
                     " is not supported and will be skipped.");
  return std::string(kNotSupported);
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
