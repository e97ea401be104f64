/*
 * Writes an export result as compact JSON by walking it with one handler per type, all writing
 * through a single JsonTextWriter. Member names are escaped once when the context is built and are
 * picked by MemberName. Lists go through writeList, and each property map value is written by the
 * kind its variant holds. Every handler writes null for a null pointer. Serialize enters at the
 * type info of Result and flushes at the end.
 */
#include "export_data/source_generation_context.h"

#include <variant>

namespace Tolvar::Vexl::IFC::Implementations::IFC {
namespace {

using MemberName = SourceGenerationContext::MemberName;

// The member names as the document spells them, in MemberName order.
constexpr std::array<std::string_view, SourceGenerationContext::kMemberNameCount> kMemberNames = {
    "Models", "Elements", "Properties", "ElementPropertyValues", "Id",
    "OBJECT_IDENTIFIER_FOR_VEXL_VISUAL", "ModelId", "IfcGlobalId",
    "ProjectId", "ProjectName", "SiteId", "SiteName", "BuildingId", "BuildingName",
    "BuildingStoreyId", "BuildingStoreyName", "SpaceId", "SpaceName",
    "ClassificationName", "Name", "LongName", "HierarchicalParentId",
    "SetName", "TypeName", "CombinedName",
    "ElementId", "PropertyId", "Value",
};

// Writes a list as an array of its items, each by `writeItem`; a null list as null.
template <class List, class WriteItem>
void writeList(JsonTextWriter& writer, const List* list, WriteItem writeItem) {
  // A null list becomes null rather than an empty array, so an absent list and an empty list stay
  // distinct in the output.
  if (list == nullptr) {
    writer.writeNullValue();
    return;
  }
  writer.writeStartArray();
  for (const auto& item : *list) writeItem(item);
  writer.writeEndArray();
}

}  // namespace

// The context is built on the first call and shared afterwards; C++ makes this function-local
// static initialisation thread-safe.
const SourceGenerationContext& SourceGenerationContext::Default() {
  static const SourceGenerationContext context;
  return context;
}

SourceGenerationContext::SourceGenerationContext()
    : dictionary_string_object_(GetTypeInfo<OrderedPropertyMap>()) {
  // The names are escaped in index order, so the escaped table lines up with kMemberNames entry
  // for entry.
  for (std::size_t i = 0; i < kMemberNameCount; ++i) encoded_names_[i] = escapeJsonText(kMemberNames[i]);
}

void SourceGenerationContext::Serialize(const Result& root, std::ostream& stream) const {
  JsonTextWriter writer(stream);
  // The root goes through the same type-info dispatch that nested values use.
  GetTypeInfo<Result>()->write(*this, writer, &root);
  // The writer keeps up to one buffer of output and declares no destructor, so without this call
  // the tail of the document would never reach the stream.
  writer.flush();
}

void SourceGenerationContext::IfcDataExporterJsonExportResultSerializeHandler(JsonTextWriter& writer,
                                                                             const Result* value) const {
  // Returning the void call writes null and ends the handler in one step.
  if (value == nullptr) return writer.writeNullValue();
  writer.writeStartObject();
  // The members are written in this fixed order, which is the order they appear in the document.
  writeName(writer, MemberName::Models);
  ListModelSerializeHandler(writer, &value->Models);
  writeName(writer, MemberName::Elements);
  ListElementSerializeHandler(writer, &value->Elements);
  writeName(writer, MemberName::Properties);
  ListPropertySerializeHandler(writer, &value->Properties);
  writeName(writer, MemberName::ElementPropertyValues);
  ListElementPropertyValueSerializeHandler(writer, &value->ElementPropertyValues);
  writer.writeEndObject();
}

void SourceGenerationContext::BaseObjectSerializeHandler(JsonTextWriter& writer, const BaseObject* value) const {
  if (value == nullptr) return writer.writeNullValue();
  writer.writeStartObject();
  writeName(writer, MemberName::Properties);
  // The property map goes through the context's dictionary type info rather than a direct handler
  // call.
  DictionaryStringObject().write(*this, writer, &value->Properties);
  writer.writeEndObject();
}

void SourceGenerationContext::ModelSerializeHandler(JsonTextWriter& writer, const Model* value) const {
  if (value == nullptr) return writer.writeNullValue();
  writer.writeStartObject();
  writeText(writer, MemberName::Id, value->Id);
  writeName(writer, MemberName::Properties);
  DictionaryStringObject().write(*this, writer, &value->Properties);
  writer.writeEndObject();
}

void SourceGenerationContext::ElementSerializeHandler(JsonTextWriter& writer, const Element* value) const {
  if (value == nullptr) return writer.writeNullValue();
  writer.writeStartObject();
  // Each element writes eighteen text members before its Properties, in this order.
  writeText(writer, MemberName::ObjectIdentifierForVexlVisual, value->IdVEXL);
  writeText(writer, MemberName::ModelId, value->ModelId());
  writeText(writer, MemberName::IfcGlobalId, value->IfcGlobalId());
  // Id comes from the shared identifier, not from a member field.
  writeText(writer, MemberName::Id, value->SharedId());
  writeText(writer, MemberName::ProjectId, value->ProjectId);
  writeText(writer, MemberName::ProjectName, value->ProjectName);
  writeText(writer, MemberName::SiteId, value->SiteId);
  writeText(writer, MemberName::SiteName, value->SiteName);
  writeText(writer, MemberName::BuildingId, value->BuildingId);
  writeText(writer, MemberName::BuildingName, value->BuildingName);
  writeText(writer, MemberName::BuildingStoreyId, value->BuildingStoreyId);
  writeText(writer, MemberName::BuildingStoreyName, value->BuildingStoreyName);
  writeText(writer, MemberName::SpaceId, value->SpaceId);
  writeText(writer, MemberName::SpaceName, value->SpaceName);
  writeText(writer, MemberName::ClassificationName, value->ClassificationName);
  writeText(writer, MemberName::Name, value->Name);
  writeText(writer, MemberName::LongName, value->LongName);
  writeText(writer, MemberName::HierarchicalParentId, value->HierarchicalParentId);
  writeName(writer, MemberName::Properties);
  DictionaryStringObject().write(*this, writer, &value->Properties);
  writer.writeEndObject();
}

void SourceGenerationContext::PropertySerializeHandler(JsonTextWriter& writer, const Property* value) const {
  if (value == nullptr) return writer.writeNullValue();
  writer.writeStartObject();
  writeText(writer, MemberName::Name, value->Name());
  writeText(writer, MemberName::SetName, value->SetName());
  writeText(writer, MemberName::TypeName, value->TypeName());
  writeText(writer, MemberName::Id, value->SharedId());
  writeText(writer, MemberName::CombinedName, value->CombinedName());
  writer.writeEndObject();
}

void SourceGenerationContext::ElementPropertyValueSerializeHandler(JsonTextWriter& writer,
                                                                  const ElementPropertyValue* value) const {
  if (value == nullptr) return writer.writeNullValue();
  writer.writeStartObject();
  writeText(writer, MemberName::ElementId, value->ElementId);
  writeText(writer, MemberName::PropertyId, value->PropertyId);
  writeText(writer, MemberName::Value, value->Value);
  writer.writeEndObject();
}

void SourceGenerationContext::DictionaryStringObjectSerializeHandler(JsonTextWriter& writer,
                                                                    const OrderedPropertyMap* value) const {
  if (value == nullptr) return writer.writeNullValue();
  writer.writeStartObject();
  for (const auto& [key, entry] : *value) {
    // The plain flag was worked out once when the key text was made. Plain keys are copied without
    // an escape scan. Other keys are escaped, and are refused above kMaximumJsonTextLength code
    // units.
    if (key.plain()) {
      writer.writePlainPropertyName(key.str());
    } else {
      writer.writePropertyName(key.str());
    }
    // Each value follows its name directly, so the writer puts the colon between them.
    ObjectSerializeHandler(writer, &entry);
  }
  writer.writeEndObject();
}

void SourceGenerationContext::ListElementSerializeHandler(JsonTextWriter& writer,
                                                         const std::vector<Element>* value) const {
  writeList(writer, value, [&](const Element& item) { ElementSerializeHandler(writer, &item); });
}

void SourceGenerationContext::ListElementPropertyValueSerializeHandler(
    JsonTextWriter& writer, const std::vector<ElementPropertyValue>* value) const {
  writeList(writer, value,
            [&](const ElementPropertyValue& item) { ElementPropertyValueSerializeHandler(writer, &item); });
}

void SourceGenerationContext::ListModelSerializeHandler(JsonTextWriter& writer, const std::vector<Model>* value) const {
  writeList(writer, value, [&](const Model& item) { ModelSerializeHandler(writer, &item); });
}

void SourceGenerationContext::ListPropertySerializeHandler(JsonTextWriter& writer,
                                                          const std::vector<Property>* value) const {
  writeList(writer, value, [&](const Property& item) { PropertySerializeHandler(writer, &item); });
}

void SourceGenerationContext::ListStringSerializeHandler(JsonTextWriter& writer, const TextList* value) const {
  writeList(writer, value, [&](const std::optional<std::string>& item) {
    // An absent item is written as null, while an empty text stays the empty string "".
    StringSerializeHandler(writer, item ? &*item : nullptr);
  });
}

// A map value is written by the kind it holds; the variant admits no kind outside the table.
void SourceGenerationContext::ObjectSerializeHandler(JsonTextWriter& writer, const PropertyValue* value) const {
  if (value == nullptr) return writer.writeNullValue();
  std::visit(
      [&](const auto& held) {
        using Held = std::decay_t<decltype(held)>;
        // An absent value (std::monostate) is written as null. A text or a text list is written
        // through the type info of the kind it holds.
        if constexpr (std::is_same_v<Held, std::monostate>) {
          writer.writeNullValue();
        } else {
          GetTypeInfo<Held>()->write(*this, writer, &held);
        }
      },
      *value);
}

void SourceGenerationContext::StringSerializeHandler(JsonTextWriter& writer, const std::string* value) const {
  if (value == nullptr) return writer.writeNullValue();
  // The text is escaped as it is written, and is refused above kMaximumJsonTextLength UTF-16 code
  // units.
  writer.writeStringValue(*value);
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
