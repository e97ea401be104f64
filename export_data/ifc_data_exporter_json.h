#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/export_contracts.h"
#include "export_data/ordered_property_map.h"
#include "export_data/shared_text.h"
#include "model/i_ifc_item.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

// Builds the element data document of every configured model and writes basePath + "_data.json".
// The class holds no state.
class IfcDataExporterJson {
 public:
  using Text = std::optional<std::string>;

  // The document: the input files, the items with a GlobalId, the distinct property definitions
  // and the values of those properties on the items. Records are plain holders of text; the few
  // computed members are computed on first read and then kept.
  class IfcDataExporterJsonExportResult {
   public:
    // Common base of Model and Element: an insertion-ordered map of property values.
    class BaseObject {
     public:
      OrderedPropertyMap Properties;

     protected:
      BaseObject() = default;
    };

    // One input file; its map holds the header values.
    class Model final : public BaseObject {
     public:
      Model() = default;
      std::string Id;  // the model id, 40 lower-case hexadecimal digits
    };

    // One IFC item that has a GlobalId. The model id and the GlobalId are fixed at construction,
    // which keeps the element id computed from them valid. The texts that repeat from element to
    // element (model id, ancestors, classification, parent) are shared texts.
    class Element final : public BaseObject {
     public:
      Element(SharedText modelId, std::string globalId)
          : model_id_(std::move(modelId)), ifc_global_id_(std::move(globalId)) {}

      Text IdVEXL;  // the visual id in the scene; absent when the item has none
      const std::string& ModelId() const { return model_id_; }
      const std::string& IfcGlobalId() const { return ifc_global_id_; }
      // Model id + "-" + identifier digest of the GlobalId (81 characters); computed once.
      const std::string& Id() const { return SharedId().str(); }
      // The same id as a text that value records share instead of copying it.
      const SharedText& SharedId() const;
      OptionalSharedText ProjectId, ProjectName;
      OptionalSharedText SiteId, SiteName;
      OptionalSharedText BuildingId, BuildingName;
      OptionalSharedText BuildingStoreyId, BuildingStoreyName;
      OptionalSharedText SpaceId, SpaceName;
      OptionalSharedText ClassificationName;
      Text Name, LongName;
      OptionalSharedText HierarchicalParentId;

     private:
      SharedText model_id_;
      std::string ifc_global_id_;
      mutable SharedText id_;  // empty until first read
    };

    // One distinct property definition. Equality and hash go by Id alone. The three texts are
    // fixed at construction; an absent one counts as the empty text for the id and the combined
    // name.
    class Property final {
     public:
      Property(Text name, Text setName, Text typeName)
          : name_(std::move(name)), set_name_(std::move(setName)), type_name_(std::move(typeName)) {}

      const Text& Name() const { return name_; }
      const Text& SetName() const { return set_name_; }
      const Text& TypeName() const { return type_name_; }
      // XOR of the SHA-1 digests of name, set name and type name, as 40 lower-case hexadecimal
      // digits; symmetric in the three texts, and two equal texts cancel. Computed once.
      const std::string& Id() const { return SharedId().str(); }
      // The same id as a text that value records share instead of copying it.
      const SharedText& SharedId() const;
      // SetName + " - " + Name; computed once.
      const std::string& CombinedName() const;

      // False for null; otherwise whether the two ids are equal.
      bool Equals(const Property* other) const { return other != nullptr && other->Id() == Id(); }
      std::int32_t GetHashCode() const;
      friend bool operator==(const Property& a, const Property& b) { return a.Equals(&b); }

     private:
      Text name_, set_name_, type_name_;
      mutable SharedText id_;               // empty until first read
      mutable std::string combined_name_;  // empty until first read
    };

    // The value of one property or quantity on one element. The two ids are shared with the
    // element and the property record (one pointer each), as a document holds many values per
    // element and per property.
    class ElementPropertyValue final {
     public:
      ElementPropertyValue(SharedText elementId, SharedText propertyId, Text value)
          : ElementId(std::move(elementId)), PropertyId(std::move(propertyId)), Value(std::move(value)) {}
      SharedText ElementId;
      SharedText PropertyId;
      Text Value;
    };

    IfcDataExporterJsonExportResult() = default;

    std::vector<Model> Models;
    std::vector<Element> Elements;
    std::vector<Property> Properties;
    std::vector<ElementPropertyValue> ElementPropertyValues;
  };

  using Model = IfcDataExporterJsonExportResult::Model;
  using Element = IfcDataExporterJsonExportResult::Element;
  using Property = IfcDataExporterJsonExportResult::Property;
  using ElementPropertyValue = IfcDataExporterJsonExportResult::ElementPropertyValue;

  // The property definitions of one document, distinct by Property::Id, in order of first entry.
  class DistinctPropertySet {
   public:
    // Adds the record unless one with the same id is in the set; returns the id.
    const SharedText& Add(Property property);
    // The same as Add(Property(name, setName, typeName)), without making the record and its
    // three digests again for texts that were offered before.
    const SharedText& Offer(const Text& name, const Text& setName, const Text& typeName) {
      return OfferWithKey(name, setName, typeName).id;
    }
    // Offer's id, and the map key of the pair: set name + "." + name (absent texts as empty),
    // made once per texts triple and then shared by every element that holds the property.
    // Both stay valid until the next offer.
    struct Offered {
      const SharedText& id;
      const SharedText& key;
    };
    Offered OfferWithKey(const Text& name, const Text& setName, const Text& typeName);
    const std::vector<Property>& Records() const { return records_; }
    std::vector<Property> TakeRecords() { return std::move(records_); }

   private:
    std::vector<Property> records_;
    std::unordered_map<std::string, std::size_t> by_id_;     // id -> index in records_
    struct Known {
      std::size_t index;  // in records_
      SharedText key;     // set name + "." + name
    };
    std::unordered_map<std::string, Known> by_texts_;  // the three texts -> record and key
    std::string texts_key_;                                  // scratch for the by_texts_ key
  };

  // Model id -> GlobalId -> visual id, viewing the texts of the export result it was made from
  // (which outlives it).
  using VisualIdMap =
      std::unordered_map<std::string_view, std::unordered_map<std::string_view, std::string_view>>;

  // Builds the document from the models, then creates (or replaces) basePath + "_data.json" and
  // writes it. Reads the models only; a failure leaves an existing data file untouched unless it
  // happens while the file itself is written. The records are not held: elements and value
  // records are written as they are made into two unnamed scratch files (in the data file's
  // folder, else the temporary folder), which are copied into the data file once the property
  // definitions are complete; memory stays at one element's records whatever the model's size.
  // The bytes are those that SourceGenerationContext::Serialize writes for BuildDocument's result.
  // `beforeFileCreation`, when given, is called once every record is made, right before the data
  // file is created: it may wait, and an exception from it ends the export with the data file
  // untouched.
  void ExportData(const std::string& basePath, const ExportConfigurations& configurations,
                  const IIfcToVexlExporterExportResult& exportResult,
                  const std::function<void()>& beforeFileCreation = {});

  // The element of one item whose GlobalId is present, with its property and quantity values
  // (keys made unique with "_" suffixes) and its ancestors' ids and names. Adds the item's
  // property definitions to `properties` and appends one value record per value to `values`;
  // repeated texts are shared through `texts`.
  Element CreateElement(Models::IFC::IIfcItem& item, DistinctPropertySet& properties,
                        std::vector<ElementPropertyValue>& values, const VisualIdMap& visualIds,
                        TextPool& texts) const;

  // The document of the models, as ExportData writes it.
  IfcDataExporterJsonExportResult BuildDocument(const ExportConfigurations& configurations,
                                                const IIfcToVexlExporterExportResult& exportResult) const;
};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
