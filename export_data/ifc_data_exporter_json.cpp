#include "export_data/ifc_data_exporter_json.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unordered_map>

#include "common/errors.h"
#include "common/file_name.h"
#include "export_data/data_file_sink.h"
#include "export_data/source_generation_context.h"
#include "model/i_ifc_model.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {
namespace {

using Models::IFC::IIfcItem;
using Models::IFC::IIfcModel;
using Models::IFC::IIfcProperty;
using Text = IfcDataExporterJson::Text;

constexpr std::string_view kQuantitiesSetName = "Quantities";

std::string_view textOrEmpty(const Text& text) { return text ? std::string_view(*text) : std::string_view(); }

PropertyValue toPropertyValue(Text text) {
  if (!text) return std::monostate{};
  return std::move(*text);
}

IfcDataExporterJson::Model makeModel(IIfcModel& model) {
  IfcDataExporterJson::Model record;
  record.Id = model.Id();
  OrderedPropertyMap& map = record.Properties;
  map.Add("FilePath", model.FilePath());
  map.Add("FileName", FileNameWithoutExtension(model.FilePath()));
  map.Add("Version", toPropertyValue(model.HeaderVersion()));
  map.Add("Descriptions", model.Descriptions());
  map.Add("ImplementationLevel", toPropertyValue(model.ImplementationLevel()));
  map.Add("Name", toPropertyValue(model.Name()));
  map.Add("TimeStamp", toPropertyValue(model.TimeStamp()));
  map.Add("Authors", model.Authors());
  map.Add("Organizations", model.Organizations());
  map.Add("PreprocessorVersion", toPropertyValue(model.PreprocessorVersion()));
  map.Add("OriginatingSystem", toPropertyValue(model.OriginatingSystem()));
  map.Add("Authorization", toPropertyValue(model.Authorization()));
  map.Add("FileSchemas", model.FileSchemas());
  return record;
}

IfcDataExporterJson::VisualIdMap makeVisualIdMap(const IIfcToVexlExporterExportResult& exportResult) {
  IfcDataExporterJson::VisualIdMap map;
  const auto& assignations = exportResult.IdAssignations();
  for (const auto& assignation : assignations) {
    if (!assignation.IfcGlobalId) continue;
    auto& model = map[assignation.ModelId];
    if (model.empty()) model.reserve(assignations.size());
    model.try_emplace(*assignation.IfcGlobalId, assignation.VisualId);  // first one stays
  }
  return map;
}

// Per element: for each key that met a repeat, how many "_" have been appended to it so far.
// Every key from one "_" up to that many is in the element's map already (entries are never
// removed), so the next repeat starts its search past them. Without it, the k-th repeat of one
// key tried k keys of growing length, and an element that one file links to the same set
// thousands of times took cubic time.
using RepeatedKeys = std::unordered_map<std::string, std::size_t>;

// One property or quantity value of an element: its map entry under a unique key, its
// definition and its value record.
void addValue(IfcDataExporterJson::Element& element, RepeatedKeys& repeated, const Text& setName,
              IIfcProperty& property, IfcDataExporterJson::DistinctPropertySet& properties,
              std::vector<IfcDataExporterJson::ElementPropertyValue>& values) {
  const Text name = property.Name();
  const auto offered = properties.OfferWithKey(name, setName, property.ValueTypeName());
  // The shared key of the pair, unless the element holds it already: then a key of its own,
  // the shared one followed by as few "_" as make it new.
  SharedText key = offered.key;
  if (element.Properties.ContainsKey(key)) {
    std::size_t& appended = repeated[key.str()];
    // Sized at once: the keys grow with the repeats, and temporaries of ever new sizes would
    // scatter the heap.
    std::string unique;
    unique.reserve(key.size() + appended + 2);
    unique.append(key.str()).append(appended + 1, '_');
    while (element.Properties.ContainsKey(unique)) unique += '_';
    appended = unique.size() - key.size();
    key = SharedText(std::move(unique));
  }
  element.Properties.Add(std::move(key), toPropertyValue(property.Value()));
  // The map entry and the value record each read the value (an unsupported kind reports itself
  // on every read).
  values.emplace_back(element.SharedId(), offered.id, property.Value());
}

// Fills the ancestor pairs, walking up from the parent; a later (outer) match overwrites.
void fillAncestors(IfcDataExporterJson::Element& element, IIfcItem& item, TextPool& texts) {
  for (IIfcItem* ancestor = item.Parent(); ancestor != nullptr; ancestor = ancestor->Parent()) {
    const Text classification = ancestor->ClassificationName();
    if (!classification) continue;
    OptionalSharedText* id = nullptr;
    OptionalSharedText* name = nullptr;
    if (*classification == "IfcProject") {
      id = &element.ProjectId, name = &element.ProjectName;
    } else if (*classification == "IfcSite") {
      id = &element.SiteId, name = &element.SiteName;
    } else if (*classification == "IfcBuilding") {
      id = &element.BuildingId, name = &element.BuildingName;
    } else if (*classification == "IfcBuildingStorey") {
      id = &element.BuildingStoreyId, name = &element.BuildingStoreyName;
    } else if (*classification == "IfcSpace") {
      id = &element.SpaceId, name = &element.SpaceName;
    } else {
      continue;
    }
    *id = texts.Share(ancestor->GlobalId());
    *name = texts.Share(ancestor->Name());
  }
}

}  // namespace

const SharedText& IfcDataExporterJson::DistinctPropertySet::Add(Property property) {
  const auto [it, added] = by_id_.try_emplace(property.Id(), records_.size());
  if (added) records_.push_back(std::move(property));
  return records_[it->second].SharedId();
}

IfcDataExporterJson::DistinctPropertySet::Offered IfcDataExporterJson::DistinctPropertySet::OfferWithKey(
    const Text& name, const Text& setName, const Text& typeName) {
  // The three texts, each but the last behind its length, so that no two triples share a key.
  // Absent and empty texts share one key: they give the same id.
  // The key is built in a kept buffer, so a texts triple seen before costs no allocation.
  std::string& key = texts_key_;
  key.clear();
  for (const Text* text : {&name, &setName}) {
    const std::size_t length = textOrEmpty(*text).size();
    key.append(reinterpret_cast<const char*>(&length), sizeof length);
    key += textOrEmpty(*text);
  }
  key += textOrEmpty(typeName);
  auto known = by_texts_.find(key);
  if (known == by_texts_.end()) {
    const SharedText& id = Add(Property(name, setName, typeName));
    std::string mapKey;
    mapKey.reserve(textOrEmpty(setName).size() + 1 + textOrEmpty(name).size());
    mapKey += textOrEmpty(setName);
    mapKey += '.';
    mapKey += textOrEmpty(name);
    known = by_texts_.emplace(key, Known{by_id_.at(id.str()), SharedText(std::move(mapKey))}).first;
  }
  return {records_[known->second.index].SharedId(), known->second.key};
}

IfcDataExporterJson::Element IfcDataExporterJson::CreateElement(Models::IFC::IIfcItem& item,
                                                                DistinctPropertySet& properties,
                                                                std::vector<ElementPropertyValue>& values,
                                                                const VisualIdMap& visualIds,
                                                                TextPool& texts) const {
  Element element(texts.ShareText(item.Model().Id()), item.GlobalId().value_or(std::string()));
  if (IIfcItem* parent = item.Parent()) element.HierarchicalParentId = texts.Share(parent->GlobalId());
  element.ClassificationName = texts.Share(item.ClassificationName());
  element.Name = item.Name();
  element.LongName = item.LongName();

  if (const auto model = visualIds.find(element.ModelId()); model != visualIds.end()) {
    if (const auto visual = model->second.find(element.IfcGlobalId()); visual != model->second.end()) {
      element.IdVEXL = std::string(visual->second);
    }
  }

  std::size_t valueCount = item.Quantities().size();
  for (const auto& set : item.PropertySets()) valueCount += set->Properties().size();
  element.Properties.Reserve(valueCount);
  RepeatedKeys repeated;
  for (const auto& set : item.PropertySets()) {
    const Text setName = set->Name();
    for (const auto& property : set->Properties()) {
      addValue(element, repeated, setName, *property, properties, values);
    }
  }
  const Text quantities{std::string(kQuantitiesSetName)};
  for (const auto& quantity : item.Quantities()) addValue(element, repeated, quantities, *quantity, properties, values);

  fillAncestors(element, item, texts);
  return element;
}

namespace {

// The walk shared by BuildDocument and ExportData, in document order: for each model its record
// (onModel), then for each of its items with a GlobalId the element and whether it is the first
// with its id (onElement), with the element's value records appended to `values`.
template <class OnModel, class OnElement>
void walkDocument(const IfcDataExporterJson& exporter, const ExportConfigurations& configurations,
                  const IIfcToVexlExporterExportResult& exportResult,
                  IfcDataExporterJson::DistinctPropertySet& properties,
                  std::vector<IfcDataExporterJson::ElementPropertyValue>& values, OnModel onModel,
                  OnElement onElement) {
  const IfcDataExporterJson::VisualIdMap visualIds = makeVisualIdMap(exportResult);
  TextPool texts;
  for (const auto& configuration : configurations) {
    IIfcModel& model = configuration->Model();
    onModel(makeModel(model));
    std::unordered_set<std::string> elementIds;
    for (const auto& [key, items] : model.ItemsByType()) {
      for (const auto& item : items) {
        if (!item->GlobalId()) continue;
        IfcDataExporterJson::Element element = exporter.CreateElement(*item, properties, values, visualIds, texts);
        // A repeat (an instance reached twice) is dropped; its values stay in the value list.
        const bool first = elementIds.insert(element.Id()).second;
        onElement(std::move(element), first);
      }
    }
  }
}

}  // namespace

IfcDataExporterJson::IfcDataExporterJsonExportResult IfcDataExporterJson::BuildDocument(
    const ExportConfigurations& configurations, const IIfcToVexlExporterExportResult& exportResult) const {
  IfcDataExporterJsonExportResult document;
  DistinctPropertySet properties;

  // Sized once for every item and every value of every item (repeats included), the element and
  // value lists never move.
  std::size_t itemCount = 0;
  std::size_t valueCount = 0;
  for (const auto& configuration : configurations) {
    for (const auto& [key, items] : configuration->Model().ItemsByType()) {
      itemCount += items.size();
      for (const auto& item : items) {
        valueCount += item->Quantities().size();
        for (const auto& set : item->PropertySets()) valueCount += set->Properties().size();
      }
    }
  }
  document.Elements.reserve(itemCount);
  document.ElementPropertyValues.reserve(valueCount);

  walkDocument(
      *this, configurations, exportResult, properties, document.ElementPropertyValues,
      [&](Model model) { document.Models.push_back(std::move(model)); },
      [&](Element element, bool first) {
        if (first) document.Elements.push_back(std::move(element));
      });
  document.Properties = properties.TakeRecords();
  return document;
}

void IfcDataExporterJson::ExportData(const std::string& basePath, const ExportConfigurations& configurations,
                                     const IIfcToVexlExporterExportResult& exportResult,
                                     const std::function<void()>& beforeFileCreation) {
  const std::string path = basePath + "_data.json";
  const SourceGenerationContext& context = SourceGenerationContext::Default();

  // Elements and value records are written as they are made, each list into a scratch file of
  // its own, as the document places the property definitions (complete only at the end) between
  // them. The data file itself is created only once every record is made, so that a failure
  // while they are made leaves an existing data file as it was; the scratch files are then
  // copied into it.
  DataFileSink elementFile = DataFileSink::Scratch(path);
  DataFileSink valueFile = DataFileSink::Scratch(path);
  std::vector<Model> models;
  DistinctPropertySet properties;
  std::vector<ElementPropertyValue> values;  // those of one element at a time
  std::size_t elementCount = 0;
  std::size_t valueCount = 0;
  {
    JsonTextWriter elementWriter(elementFile);
    JsonTextWriter valueWriter(valueFile);
    walkDocument(
        *this, configurations, exportResult, properties, values,
        [&](Model model) { models.push_back(std::move(model)); },
        [&](const Element& element, bool first) {
          if (first) {
            context.ElementSerializeHandler(elementWriter, &element);
            ++elementCount;
          }
          for (const auto& value : values) context.ElementPropertyValueSerializeHandler(valueWriter, &value);
          valueCount += values.size();
          values.clear();
        });
    elementWriter.flush();
    valueWriter.flush();
  }
  if (beforeFileCreation) beforeFileCreation();

  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    throw IOError(fmt::format("Could not create the data file \"{}\": the path is a folder.", path));
  }
  DataFileSink file = DataFileSink::Create(path);  // an existing file is truncated
  {
    using MemberName = SourceGenerationContext::MemberName;
    JsonTextWriter writer(file);
    writer.writeStartObject();
    writer.writeEncodedPropertyName(context.EncodedName(MemberName::Models));
    context.ListModelSerializeHandler(writer, &models);
    writer.writeEncodedPropertyName(context.EncodedName(MemberName::Elements));
    writer.writeStartArray();
    writer.spliceItems(elementCount, [&] { file.append(elementFile); });
    writer.writeEndArray();
    writer.writeEncodedPropertyName(context.EncodedName(MemberName::Properties));
    context.ListPropertySerializeHandler(writer, &properties.Records());
    writer.writeEncodedPropertyName(context.EncodedName(MemberName::ElementPropertyValues));
    writer.writeStartArray();
    writer.spliceItems(valueCount, [&] { file.append(valueFile); });
    writer.writeEndArray();
    writer.writeEndObject();
    writer.flush();
  }  // on failure the sink closes the file
  if (!file.close()) throw IOError(fmt::format("Could not write the data file \"{}\".", path));
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
