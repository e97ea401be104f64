#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/i_ifc_property.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

// One single-value property or one quantity. Name, kind (the entity name) and value are read
// lazily from the engine as its text renderings; the value's attribute depends on the kind, and a
// kind without a value attribute here reads as "VEXL - NOT SUPPORTED" with a console line.
//
// A large model holds hundreds of thousands of these, and their texts repeat (the same names,
// kinds, units and enumeration values from element to element), so each kept text is a pointer
// to one process-wide copy of it: 48 bytes per property instead of three texts of its own.
class IfcProperty final : public Models::IFC::IIfcProperty {
 public:
  IfcProperty(std::int64_t model_handle, std::int64_t instance_handle)
      : model_handle_(model_handle), instance_handle_(instance_handle) {}

  std::optional<std::string> Name() override;
  std::optional<std::string> Value() override;
  std::optional<std::string> ValueTypeName() override;

  std::int64_t ModelHandle() const { return model_handle_; }
  std::int64_t InstanceHandle() const { return instance_handle_; }

  static constexpr const char* kNotSupported = "VEXL - NOT SUPPORTED";

  // One process-wide copy of a text that property objects keep, with whether it is blank. The
  // copies live as long as the process (as the property objects do) and are shared by every
  // property and property set that keeps an equal text.
  struct KeptText {
    std::string text;
    bool blank;
  };
  // The kept copy of an engine answer, or null for none. Thread-safe.
  static const KeptText* Keep(std::optional<std::string> text);
  // A copy of a kept text for a getter's answer; none for null.
  static std::optional<std::string> CopyOf(const KeptText* text) {
    if (text == nullptr) return std::nullopt;
    return text->text;
  }

 private:
  const KeptText* ValueTypeNameRef();  // the kept kind, read lazily; null when absent

  // Null until a text is kept. A kept blank text is asked for again like a missing one, which
  // is all the lazy rule needs, so "absent" and "not read yet" share the null.
  const KeptText* name_ = nullptr;
  const KeptText* value_ = nullptr;
  const KeptText* value_type_name_ = nullptr;
  std::int64_t model_handle_;
  std::int64_t instance_handle_;
};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
