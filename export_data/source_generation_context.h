#pragma once

#include <array>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "export_data/ifc_data_exporter_json.h"
#include "export_data/json_text_writer.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

// The writer of the data document. Its settings are fixed: compact output (no whitespace between
// tokens, none at the end), member names exactly as declared, map keys as stored, absent values
// written as null, every text escaped by JsonTextWriter's rule, nesting limited to 64 levels.
// The 28 member names are escaped once, when the context is made, and copied for every record.
//
// Every record kind has one write operation that takes the token writer and a record, which may
// be null (written as null); members are written in their fixed order through the records' own
// accessors, so computed members are computed there unless the assembly already did.
class SourceGenerationContext {
 public:
  using Result = IfcDataExporterJson::IfcDataExporterJsonExportResult;
  using BaseObject = Result::BaseObject;
  using Model = Result::Model;
  using Element = Result::Element;
  using Property = Result::Property;
  using ElementPropertyValue = Result::ElementPropertyValue;
  using TextList = Models::IFC::TextList;

  // The kinds the writer knows, in the order in which GetTypeInfo tests them.
  enum class Kind {
    IfcDataExporterJsonExportResult = 1,
    BaseObject,
    Element,
    ElementPropertyValue,
    Model,
    Property,
    DictionaryStringObject,
    ListElement,
    ListElementPropertyValue,
    ListModel,
    ListProperty,
    ListString,
    Object,
    String,
  };

  // One entry of the kind table: the kind, the entry's name, and its write routine, which takes
  // a pointer to a value of the kind (null is written as null).
  struct TypeInfo {
    Kind kind;
    std::string_view name;
    void (*write)(const SourceGenerationContext& context, JsonTextWriter& writer, const void* value);
  };

  // The one context of the process, made on first use (thread-safe).
  static const SourceGenerationContext& Default();

  // Writes the whole document to `stream`, from its current position, and hands every buffered
  // byte to it; the stream stays open. Throws ArgumentError for a text or key above
  // kMaximumJsonTextLength code units and IOError when the stream fails.
  void Serialize(const Result& root, std::ostream& stream) const;

  // The kind table entry for the C++ type that stands for a kind, or null for any other type.
  // Entries are made on first request and kept.
  template <class T>
  static const TypeInfo* GetTypeInfo();
  // The entry through which every "Properties" map of a model or an element is written.
  const TypeInfo& DictionaryStringObject() const { return *dictionary_string_object_; }

  void IfcDataExporterJsonExportResultSerializeHandler(JsonTextWriter& writer, const Result* value) const;
  void BaseObjectSerializeHandler(JsonTextWriter& writer, const BaseObject* value) const;
  void ElementSerializeHandler(JsonTextWriter& writer, const Element* value) const;
  void ElementPropertyValueSerializeHandler(JsonTextWriter& writer, const ElementPropertyValue* value) const;
  void ModelSerializeHandler(JsonTextWriter& writer, const Model* value) const;
  void PropertySerializeHandler(JsonTextWriter& writer, const Property* value) const;
  void DictionaryStringObjectSerializeHandler(JsonTextWriter& writer, const OrderedPropertyMap* value) const;
  void ListElementSerializeHandler(JsonTextWriter& writer, const std::vector<Element>* value) const;
  void ListElementPropertyValueSerializeHandler(JsonTextWriter& writer,
                                                const std::vector<ElementPropertyValue>* value) const;
  void ListModelSerializeHandler(JsonTextWriter& writer, const std::vector<Model>* value) const;
  void ListPropertySerializeHandler(JsonTextWriter& writer, const std::vector<Property>* value) const;
  void ListStringSerializeHandler(JsonTextWriter& writer, const TextList* value) const;
  void ObjectSerializeHandler(JsonTextWriter& writer, const PropertyValue* value) const;
  void StringSerializeHandler(JsonTextWriter& writer, const std::string* value) const;

  // The member names of every record kind, 28 in all.
  enum class MemberName {
    Models, Elements, Properties, ElementPropertyValues, Id,
    ObjectIdentifierForVexlVisual, ModelId, IfcGlobalId,
    ProjectId, ProjectName, SiteId, SiteName, BuildingId, BuildingName,
    BuildingStoreyId, BuildingStoreyName, SpaceId, SpaceName,
    ClassificationName, Name, LongName, HierarchicalParentId,
    SetName, TypeName, CombinedName,
    ElementId, PropertyId, Value,
    Count
  };
  static constexpr std::size_t kMemberNameCount = static_cast<std::size_t>(MemberName::Count);
  // The prepared (escaped) form of a member name.
  std::string_view EncodedName(MemberName name) const { return encoded_names_[static_cast<std::size_t>(name)]; }

 private:
  SourceGenerationContext();

  template <class T, void (SourceGenerationContext::*Handler)(JsonTextWriter&, const T*) const>
  static void writeThunk(const SourceGenerationContext& context, JsonTextWriter& writer, const void* value) {
    (context.*Handler)(writer, static_cast<const T*>(value));
  }

  void writeName(JsonTextWriter& writer, MemberName name) const { writer.writeEncodedPropertyName(EncodedName(name)); }
  void writeText(JsonTextWriter& writer, MemberName name, const std::optional<std::string>& text) const {
    writeName(writer, name);
    StringSerializeHandler(writer, text ? &*text : nullptr);
  }
  void writeText(JsonTextWriter& writer, MemberName name, const std::string& text) const {
    writeName(writer, name);
    StringSerializeHandler(writer, &text);
  }
  void writeText(JsonTextWriter& writer, MemberName name, const OptionalSharedText& text) const {
    if (!text) {
      writeName(writer, name);
      writer.writeNullValue();
      return;
    }
    writeText(writer, name, *text);
  }
  // Ids are shared texts whose plainness is known: written without a scan when plain.
  void writeText(JsonTextWriter& writer, MemberName name, const SharedText& text) const {
    writeName(writer, name);
    if (text.plain()) {
      writer.writePlainStringValue(text.str());
    } else {
      StringSerializeHandler(writer, &text.str());
    }
  }

  std::array<std::string, kMemberNameCount> encoded_names_;
  const TypeInfo* dictionary_string_object_;
};

template <class T>
const SourceGenerationContext::TypeInfo* SourceGenerationContext::GetTypeInfo() {
  using C = SourceGenerationContext;
#define IFC2VEXL_KIND_ENTRY(KIND, TYPE, HANDLER)                                               \
  if constexpr (std::is_same_v<T, TYPE>) {                                                      \
    static const TypeInfo entry{Kind::KIND, "Create_" #KIND, &C::writeThunk<TYPE, &C::HANDLER>}; \
    return &entry;                                                                              \
  } else
  IFC2VEXL_KIND_ENTRY(IfcDataExporterJsonExportResult, Result, IfcDataExporterJsonExportResultSerializeHandler)
  IFC2VEXL_KIND_ENTRY(BaseObject, BaseObject, BaseObjectSerializeHandler)
  IFC2VEXL_KIND_ENTRY(Element, Element, ElementSerializeHandler)
  IFC2VEXL_KIND_ENTRY(ElementPropertyValue, ElementPropertyValue, ElementPropertyValueSerializeHandler)
  IFC2VEXL_KIND_ENTRY(Model, Model, ModelSerializeHandler)
  IFC2VEXL_KIND_ENTRY(Property, Property, PropertySerializeHandler)
  IFC2VEXL_KIND_ENTRY(DictionaryStringObject, OrderedPropertyMap, DictionaryStringObjectSerializeHandler)
  IFC2VEXL_KIND_ENTRY(ListElement, std::vector<Element>, ListElementSerializeHandler)
  IFC2VEXL_KIND_ENTRY(ListElementPropertyValue, std::vector<ElementPropertyValue>,
                      ListElementPropertyValueSerializeHandler)
  IFC2VEXL_KIND_ENTRY(ListModel, std::vector<Model>, ListModelSerializeHandler)
  IFC2VEXL_KIND_ENTRY(ListProperty, std::vector<Property>, ListPropertySerializeHandler)
  IFC2VEXL_KIND_ENTRY(ListString, TextList, ListStringSerializeHandler)
  IFC2VEXL_KIND_ENTRY(Object, PropertyValue, ObjectSerializeHandler)
  IFC2VEXL_KIND_ENTRY(String, std::string, StringSerializeHandler)
  {
    return nullptr;
  }
#undef IFC2VEXL_KIND_ENTRY
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
