/*
 * Tests the context that turns the export result into compact JSON. It covers the empty document,
 * the member order of each record kind, null for absent pointers, escaping of map keys, and the
 * table that maps C++ types to a kind and a "Create_" name. Each record handler is called through
 * `written`, which hands the default context and a fresh writer to a lambda and returns what
 * reached the stream.
 */
#include "export_data/source_generation_context.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include "common/identifier_digest.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {
namespace {

using Context = SourceGenerationContext;
using Result = Context::Result;
using Kind = Context::Kind;

// The writer holds output in its own buffer, so flush has to run before out.str() is read. The
// inner scope also ends the writer's life before the text is taken.
template <class Write>
std::string written(Write write) {
  std::ostringstream out;
  {
    JsonTextWriter writer(out);
    write(Context::Default(), writer);
    writer.flush();
  }
  return out.str();
}

// A digest of "m" serves as the model id, so the expected texts can splice it in without repeating
// the digest.
const std::string kModelId = IdentifierDigest("m");

TEST(SourceGenerationContext, EmptyDocument) {
  // A default Result has no models, elements, properties or values.
  const Result root;
  std::ostringstream out;
  // Serialize takes the stream itself rather than a JsonTextWriter.
  Context::Default().Serialize(root, out);
  // All four arrays are written even when empty, always in this order.
  EXPECT_EQ(out.str(), R"({"Models":[],"Elements":[],"Properties":[],"ElementPropertyValues":[]})");
}

TEST(SourceGenerationContext, ModelRecordWritesIdThenProperties) {
  Result::Model model;
  model.Id = kModelId;
  // Properties keep insertion order: "b" comes before "a" in the output, so the map does not sort
  // its keys.
  model.Properties.Add("b", std::string("1"));
  model.Properties.Add("a", std::monostate{});  // absent single value
  model.Properties.Add("List", Models::IFC::TextList{std::string("x"), std::nullopt});
  model.Properties.Add("Empty", Models::IFC::TextList{});
  // Id is written before Properties. A monostate value becomes null, a nullopt inside a TextList
  // becomes null, and an empty TextList becomes [].
  EXPECT_EQ(written([&](const Context& c, JsonTextWriter& w) { c.ModelSerializeHandler(w, &model); }),
            R"({"Id":")" + kModelId + R"(","Properties":{"b":"1","a":null,"List":["x",null],"Empty":[]}})");
}

TEST(SourceGenerationContext, ElementRecordMemberOrderAndNulls) {
  // Only the model id and the global id are given here. Id() is derived from them and is read back
  // rather than spelled out.
  Result::Element element(kModelId, "G");
  element.IdVEXL = "v";
  element.ProjectId = "p";
  element.ProjectName = "P";
  element.BuildingStoreyId = "s";
  element.ClassificationName = "IfcDoor";
  element.HierarchicalParentId = "s";
  // Unset optional members are written as null rather than left out, so every element record
  // carries the full member list in this fixed order.
  const std::string expected = R"({"OBJECT_IDENTIFIER_FOR_VEXL_VISUAL":"v","ModelId":")" + kModelId +
                               R"(","IfcGlobalId":"G","Id":")" + element.Id() +
                               R"(","ProjectId":"p","ProjectName":"P","SiteId":null,"SiteName":null,)"
                               R"("BuildingId":null,"BuildingName":null,"BuildingStoreyId":"s",)"
                               R"("BuildingStoreyName":null,"SpaceId":null,"SpaceName":null,)"
                               R"("ClassificationName":"IfcDoor","Name":null,"LongName":null,)"
                               R"("HierarchicalParentId":"s","Properties":{}})";
  EXPECT_EQ(written([&](const Context& c, JsonTextWriter& w) { c.ElementSerializeHandler(w, &element); }), expected);
}

TEST(SourceGenerationContext, PropertyAndValueRecordMemberOrder) {
  const Result::Property property("Name <1>", std::nullopt, "IfcPropertySingleValue");
  EXPECT_EQ(written([&](const Context& c, JsonTextWriter& w) { c.PropertySerializeHandler(w, &property); }),
            R"({"Name":"Name \u003C1\u003E","SetName":null,"TypeName":"IfcPropertySingleValue","Id":")" +
                property.Id() + R"(","CombinedName":" - Name \u003C1\u003E"})");
  // A nullopt value is written as null.
  const Result::ElementPropertyValue value("e", "p", std::nullopt);
  EXPECT_EQ(written([&](const Context& c, JsonTextWriter& w) { c.ElementPropertyValueSerializeHandler(w, &value); }),
            R"({"ElementId":"e","PropertyId":"p","Value":null})");
}

TEST(SourceGenerationContext, NullRecordsListsAndMaps) {
  // Every handler given a null pointer writes the bare token null, whatever kind of record, list
  // or map it handles.
  const auto nullOf = [](auto write) { return written(write); };
  EXPECT_EQ(nullOf([](const Context& c, JsonTextWriter& w) { c.ElementSerializeHandler(w, nullptr); }), "null");
  EXPECT_EQ(nullOf([](const Context& c, JsonTextWriter& w) { c.ListModelSerializeHandler(w, nullptr); }), "null");
  EXPECT_EQ(nullOf([](const Context& c, JsonTextWriter& w) { c.ListStringSerializeHandler(w, nullptr); }), "null");
  EXPECT_EQ(nullOf([](const Context& c, JsonTextWriter& w) { c.DictionaryStringObjectSerializeHandler(w, nullptr); }),
            "null");
  EXPECT_EQ(nullOf([](const Context& c, JsonTextWriter& w) { c.ObjectSerializeHandler(w, nullptr); }), "null");
  EXPECT_EQ(nullOf([](const Context& c, JsonTextWriter& w) { c.StringSerializeHandler(w, nullptr); }), "null");
}

TEST(SourceGenerationContext, MapKeysAreEscapedLikeValues) {
  Result::Model model;
  model.Id = "x";
  model.Properties.Add("Pset \xC3\xA9.\"A\"", std::string("\xF0\x9F\x98\x80"));
  EXPECT_EQ(written([&](const Context& c, JsonTextWriter& w) { c.BaseObjectSerializeHandler(w, &model); }),
            R"({"Properties":{"Pset \u00E9.\u0022A\u0022":"\uD83D\uDE00"}})");
}

TEST(SourceGenerationContext, KindTable) {
  struct Case { const Context::TypeInfo* entry; Kind kind; std::string_view name; };
  const Case cases[] = {
      {Context::GetTypeInfo<Result>(), Kind::IfcDataExporterJsonExportResult, "Create_IfcDataExporterJsonExportResult"},
      {Context::GetTypeInfo<Result::BaseObject>(), Kind::BaseObject, "Create_BaseObject"},
      {Context::GetTypeInfo<Result::Element>(), Kind::Element, "Create_Element"},
      {Context::GetTypeInfo<Result::ElementPropertyValue>(), Kind::ElementPropertyValue, "Create_ElementPropertyValue"},
      {Context::GetTypeInfo<Result::Model>(), Kind::Model, "Create_Model"},
      {Context::GetTypeInfo<Result::Property>(), Kind::Property, "Create_Property"},
      {Context::GetTypeInfo<OrderedPropertyMap>(), Kind::DictionaryStringObject, "Create_DictionaryStringObject"},
      {Context::GetTypeInfo<std::vector<Result::Element>>(), Kind::ListElement, "Create_ListElement"},
      {Context::GetTypeInfo<std::vector<Result::ElementPropertyValue>>(), Kind::ListElementPropertyValue,
       "Create_ListElementPropertyValue"},
      {Context::GetTypeInfo<std::vector<Result::Model>>(), Kind::ListModel, "Create_ListModel"},
      {Context::GetTypeInfo<std::vector<Result::Property>>(), Kind::ListProperty, "Create_ListProperty"},
      {Context::GetTypeInfo<Models::IFC::TextList>(), Kind::ListString, "Create_ListString"},
      {Context::GetTypeInfo<PropertyValue>(), Kind::Object, "Create_Object"},
      {Context::GetTypeInfo<std::string>(), Kind::String, "Create_String"},
  };
  // Each supported type must have an entry whose kind and factory name match the row.
  for (const Case& c : cases) {
    ASSERT_NE(c.entry, nullptr) << c.name;
    EXPECT_EQ(c.entry->kind, c.kind) << c.name;
    EXPECT_EQ(c.entry->name, c.name);
  }
  EXPECT_EQ(Context::GetTypeInfo<int>(), nullptr);
  // A plain vector of strings has no entry, even though TextList, the list type that does, holds
  // text too.
  EXPECT_EQ(Context::GetTypeInfo<std::vector<std::string>>(), nullptr);
  // The named accessor on the default context returns the same entry object as the type lookup.
  EXPECT_EQ(&Context::Default().DictionaryStringObject(), Context::GetTypeInfo<OrderedPropertyMap>());
  // Two lookups of one type return the same pointer, so each entry exists once.
  EXPECT_EQ(Context::GetTypeInfo<Result>(), Context::GetTypeInfo<Result>());  // made once
}

}  // namespace
}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
