/*
 * Drives IfcDataExporterJson over FakeModel items and checks the data file it writes. The checks
 * cover the member order of each record, element ids and ancestor fields, underscore suffixes on
 * repeated property keys, shared property definitions, and how often values are read. They also
 * cover that the streamed file matches a whole-document serialization, and what happens on
 * unwritable paths or failing reads. The DataExport fixture gives each test a fresh folder named
 * after it and collects configurations through makeModel and addConfiguration. It also holds an
 * export result whose id assignations the tests fill, and run() exports to folder/"out" and parses
 * folder/"out_data.json". ordered_json keeps keys in file order, so that order can be compared.
 */
#include "export_data/ifc_data_exporter_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/console.h"
#include "common/errors.h"
#include "common/identifier_digest.h"
#include "export_data/source_generation_context.h"
#include "tests/support/fake_model.h"
#include "tests/support/temp_folder.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Testing::FakeItem;
using Testing::FakeModel;
using Testing::FakeProperty;
using Testing::FakePropertySet;
using Testing::Text;
using IdAssignation = IfcToVexlExporterExportResult::IdAssignation;

std::string readFile(const fs::path& path) {
  // Binary mode keeps the bytes exactly as written, with no newline translation.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A property of a kind the model does not support: every read reports itself on the console.
class UnsupportedProperty final : public Models::IFC::IIfcProperty {
 public:
  Text Name() override { return "Profile"; }
  // Each call prints one line, so the captured console shows how many times the exporter read the
  // value.
  Text Value() override {
    Console::WriteLine("Property Profile of type IFCPROPERTYENUMERATEDVALUE is not supported and will be skipped.");
    return "VEXL - NOT SUPPORTED";
  }
  Text ValueTypeName() override { return "IfcPropertyEnumeratedValue"; }
};

// A property whose value cannot be read: the model layer fails.
class FailingProperty final : public Models::IFC::IIfcProperty {
 public:
  Text Name() override { return "Broken"; }
  // Throwing during the build lets a test check that an earlier data file survives the failure.
  Text Value() override { throw ApplicationError("engine failure"); }
  Text ValueTypeName() override { return "IfcPropertySingleValue"; }
};

std::shared_ptr<FakeProperty> single(Text name, Text value) {
  return std::make_shared<FakeProperty>(std::move(name), std::move(value), "IfcPropertySingleValue");
}

std::shared_ptr<FakePropertySet> set(Text name, std::vector<std::shared_ptr<Models::IFC::IIfcProperty>> properties) {
  auto s = std::make_shared<FakePropertySet>(std::move(name));
  s->properties = std::move(properties);
  return s;
}

class DataExport : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = Testing::FreshTempFolder("ifc2vexl_data_" +
                                       std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::shared_ptr<FakeModel> makeModel(const std::string& name) {
    // The model id is the digest of the bare name, not of the path, so two files of one name in
    // different folders share an id.
    auto model = std::make_shared<FakeModel>((folder_ / (name + ".ifc")).string(), IdentifierDigest(name));
    // Configurations are kept in the order models are made, which becomes the order of the
    // "Models" list.
    configurations_.push_back(std::make_shared<DefaultInfcToVexlModelExportConfiguration>(model));
    return model;
  }
  void addConfiguration(std::shared_ptr<FakeModel> model) {
    configurations_.push_back(std::make_shared<DefaultInfcToVexlModelExportConfiguration>(std::move(model)));
  }

  // Runs the export with base path folder/"out" and parses the data file back.
  Json run() {
    IfcDataExporterJson().ExportData(base().string(), configurations_, result_);
    const std::string bytes = readFile(dataFile());
    // Only printable ASCII is allowed, so non-ASCII and control characters must reach the file as
    // escapes and no newline or indentation may appear; the first and last bytes being the braces
    // also rules out a trailing newline.
    for (unsigned char b : bytes) EXPECT_TRUE(b >= 0x20 && b <= 0x7E);
    EXPECT_EQ(bytes.front(), '{');
    EXPECT_EQ(bytes.back(), '}');
    return Json::parse(bytes);
  }
  fs::path base() const { return folder_ / "out"; }
  fs::path dataFile() const { return folder_ / "out_data.json"; }

  static std::string elementId(const FakeModel& model, const std::string& globalId) {
    // The const_cast is needed because FakeModel::Id is not const; the result is model id, "-",
    // digest of the GlobalId.
    return const_cast<FakeModel&>(model).Id() + "-" + IdentifierDigest(globalId);
  }
  static std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    // items() of an ordered_json yields keys in insertion order, which is the order they appear in
    // the file.
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
  }

  fs::path folder_;
  ExportConfigurations configurations_;
  // Left default, the result has no id assignations, so visual ids stay null unless a test pushes
  // some.
  IfcToVexlExporterExportResult result_;
};

// A door in a storey in a building on a site in a project, with property sets and quantities.
TEST_F(DataExport, DocumentOfOneModel) {
  auto model = makeModel("house");
  model->header_version = "1.0";
  model->descriptions = {std::string("ViewDefinition [CoordinationView]")};
  // No authors gives an empty array, while a single absent organization gives an array holding one
  // null.
  model->authors = {};
  model->organizations = {std::nullopt};
  model->file_schemas = {std::string("IFC4")};
  model->name = "house.ifc";
  auto project = model->Add("IfcProject", "P");
  project->name = "Project";
  auto site = model->Add("IfcSite", "S", project.get());
  auto building = model->Add("IfcBuilding", "B", site.get());
  building->name = "Building";
  auto storey = model->Add("IfcBuildingStorey", "F", building.get());
  storey->name = "Ground floor";
  auto door = model->Add("IfcDoor", "D", storey.get());
  door->name = "Door";
  door->long_name = "Front door";
  door->property_sets.push_back(set("Pset_DoorCommon", {single("FireRating", "EI30"), single("IsExternal", "T")}));
  door->quantities.push_back(std::make_shared<FakeProperty>("Width", "0.9", "IfcQuantityLength"));
  // An item without a GlobalId is not turned into an element, which is why five elements are
  // expected, not six.
  model->Add("IfcOwnerHistory", std::nullopt);  // no GlobalId: no element
  result_.IdAssignations().push_back({model->Id(), std::string("D"), "visual-D"});
  result_.IdAssignations().push_back({model->Id(), std::nullopt, "visual-none"});  // passed over

  const Json doc = run();
  EXPECT_EQ(keysOf(doc), (std::vector<std::string>{"Models", "Elements", "Properties", "ElementPropertyValues"}));

  ASSERT_EQ(doc["Models"].size(), 1u);
  const Json& m = doc["Models"][0];
  EXPECT_EQ(keysOf(m), (std::vector<std::string>{"Id", "Properties"}));
  EXPECT_EQ(m["Id"], model->Id());
  EXPECT_EQ(keysOf(m["Properties"]),
            (std::vector<std::string>{"FilePath", "FileName", "Version", "Descriptions", "ImplementationLevel", "Name",
                                      "TimeStamp", "Authors", "Organizations", "PreprocessorVersion",
                                      "OriginatingSystem", "Authorization", "FileSchemas"}));
  EXPECT_EQ(m["Properties"]["FilePath"], model->FilePath());
  // FileName is the stem of the file path, so "house.ifc" gives "house"; only the last extension
  // is dropped, as "a.b.ifc" giving "a.b" shows further down.
  EXPECT_EQ(m["Properties"]["FileName"], "house");
  EXPECT_EQ(m["Properties"]["Version"], "1.0");
  EXPECT_EQ(m["Properties"]["Descriptions"], Json::array({"ViewDefinition [CoordinationView]"}));
  // Header fields the model leaves unset are written as null, not left out.
  EXPECT_TRUE(m["Properties"]["ImplementationLevel"].is_null());
  EXPECT_EQ(m["Properties"]["Authors"], Json::array());
  EXPECT_EQ(m["Properties"]["Organizations"], Json::array({nullptr}));

  ASSERT_EQ(doc["Elements"].size(), 5u);  // registry order: project, site, building, storey, door
  const Json& d = doc["Elements"][4];
  EXPECT_EQ(keysOf(d), (std::vector<std::string>{
                           "OBJECT_IDENTIFIER_FOR_VEXL_VISUAL", "ModelId", "IfcGlobalId", "Id", "ProjectId",
                           "ProjectName", "SiteId", "SiteName", "BuildingId", "BuildingName", "BuildingStoreyId",
                           "BuildingStoreyName", "SpaceId", "SpaceName", "ClassificationName", "Name", "LongName",
                           "HierarchicalParentId", "Properties"}));
  EXPECT_EQ(d["OBJECT_IDENTIFIER_FOR_VEXL_VISUAL"], "visual-D");
  EXPECT_EQ(d["Id"], elementId(*model, "D"));
  EXPECT_EQ(d["ProjectId"], "P");
  EXPECT_EQ(d["ProjectName"], "Project");
  EXPECT_EQ(d["SiteId"], "S");
  // The site has a GlobalId but no name, so its id is filled and its name is null.
  EXPECT_TRUE(d["SiteName"].is_null());
  EXPECT_EQ(d["BuildingName"], "Building");
  EXPECT_EQ(d["BuildingStoreyId"], "F");
  EXPECT_TRUE(d["SpaceId"].is_null());
  EXPECT_EQ(d["ClassificationName"], "IfcDoor");
  EXPECT_EQ(d["LongName"], "Front door");
  // HierarchicalParentId is the direct parent's GlobalId, whatever the parent's type.
  EXPECT_EQ(d["HierarchicalParentId"], "F");
  // Set properties are keyed "<set>.<name>", and quantities take the set name "Quantities".
  EXPECT_EQ(d["Properties"],
            Json::parse(R"({"Pset_DoorCommon.FireRating":"EI30","Pset_DoorCommon.IsExternal":"T","Quantities.Width":"0.9"})"));

  const Json& p = doc["Elements"][0];  // the project: no parent, no ancestors, no visual id
  for (const char* member : {"OBJECT_IDENTIFIER_FOR_VEXL_VISUAL", "ProjectId", "ProjectName", "SiteId", "SiteName",
                             "BuildingId", "BuildingName", "BuildingStoreyId", "BuildingStoreyName", "SpaceId",
                             "SpaceName", "HierarchicalParentId"}) {
    EXPECT_TRUE(p[member].is_null()) << member;
  }
  // An element without values gets an empty object, not null.
  EXPECT_EQ(p["Properties"], Json::object());

  // Three definitions, FireRating, IsExternal and Width, in order of first use, so the quantity is
  // the third.
  ASSERT_EQ(doc["Properties"].size(), 3u);
  EXPECT_EQ(keysOf(doc["Properties"][0]), (std::vector<std::string>{"Name", "SetName", "TypeName", "Id", "CombinedName"}));
  EXPECT_EQ(doc["Properties"][2]["CombinedName"], "Quantities - Width");
  EXPECT_EQ(doc["Properties"][2]["SetName"], "Quantities");
  ASSERT_EQ(doc["ElementPropertyValues"].size(), 3u);
  const Json& v = doc["ElementPropertyValues"][0];
  EXPECT_EQ(keysOf(v), (std::vector<std::string>{"ElementId", "PropertyId", "Value"}));
  EXPECT_EQ(v["ElementId"], d["Id"]);
  // A value row names its definition by id rather than repeating the texts.
  EXPECT_EQ(v["PropertyId"], doc["Properties"][0]["Id"]);
  EXPECT_EQ(v["Value"], "EI30");
}

TEST_F(DataExport, RepeatedKeysTakeUnderscoresAndShareOneDefinition) {
  auto model = makeModel("m");
  auto wall = model->Add("IfcWall", "W");
  wall->property_sets.push_back(set("Pset", {single("Ref", "1"), single("Ref", "2")}));
  wall->property_sets.push_back(set("Pset", {single("Ref", "3")}));
  wall->property_sets.push_back(set("Quantities", {single("Area", "4")}));
  wall->property_sets.push_back(set(std::nullopt, {single(std::nullopt, "5")}));
  wall->quantities.push_back(std::make_shared<FakeProperty>("Area", "6", "IfcQuantityArea"));

  const Json doc = run();
  // Each repeat of a key, within a set or across sets, takes one "_" more; absent set and property
  // names give "."; and the quantity Area meets the set "Quantities" key and becomes
  // "Quantities.Area_".
  EXPECT_EQ(doc["Elements"][0]["Properties"],
            Json::parse(R"({"Pset.Ref":"1","Pset.Ref_":"2","Pset.Ref__":"3","Quantities.Area":"4",".":"5",)"
                        R"("Quantities.Area_":"6"})"));
  // The three Ref values share one definition; the set's Area and the quantity differ by type.
  ASSERT_EQ(doc["Properties"].size(), 4u);
  const Json& values = doc["ElementPropertyValues"];
  ASSERT_EQ(values.size(), 6u);
  EXPECT_EQ(values[0]["PropertyId"], doc["Properties"][0]["Id"]);
  EXPECT_EQ(values[1]["PropertyId"], doc["Properties"][0]["Id"]);
  EXPECT_EQ(values[2]["PropertyId"], doc["Properties"][0]["Id"]);
  // An absent name or set name stays null in the definition and counts as empty for its id.
  EXPECT_TRUE(doc["Properties"][2]["Name"].is_null());
  EXPECT_TRUE(doc["Properties"][2]["SetName"].is_null());
  // Absent name and set name both digest as empty and cancel, leaving only the digest of the type
  // name.
  EXPECT_EQ(doc["Properties"][2]["Id"], IdentifierDigest("IfcPropertySingleValue"));
}

// A key written out with "_" by the file itself, between repeats: each repeat still takes the
// fewest "_" that make its key new, whatever key it began from.
TEST_F(DataExport, RepeatedKeysSkipKeysTheFileSpellsWithUnderscores) {
  auto model = makeModel("m");
  auto wall = model->Add("IfcWall", "W");
  wall->property_sets.push_back(set("Pset", {single("Ref", "1"), single("Ref_", "2"), single("Ref", "3"),
                                             single("Ref", "4"), single("Ref__", "5"), single("Ref_", "6")}));
  const Json doc = run();
  // Trace: the third value "Ref" finds "Ref" and "Ref_" taken and gets "Ref__"; the fifth value
  // "Ref__" finds up to "Ref___" taken and gets "Ref____"; the last "Ref_" climbs past all of
  // these to "Ref_____".
  EXPECT_EQ(doc["Elements"][0]["Properties"],
            Json::parse(R"({"Pset.Ref":"1","Pset.Ref_":"2","Pset.Ref__":"3","Pset.Ref___":"4",)"
                        R"("Pset.Ref____":"5","Pset.Ref_____":"6"})"));
}

// One set linked to one element many times: every repeat of each key takes one "_" more, in
// time that grows with the size of the keys, not with its cube.
TEST_F(DataExport, SetRepeatedManyTimesOnOneElement) {
  constexpr std::size_t kRepeats = 3000;
  auto model = makeModel("m");
  auto wall = model->Add("IfcWall", "W");
  const auto repeated = set("Pset", {single("A", "1"), single("B", "2")});
  for (std::size_t i = 0; i < kRepeats; ++i) wall->property_sets.push_back(repeated);
  const Json doc = run();
  const Json& properties = doc["Elements"][0]["Properties"];
  ASSERT_EQ(properties.size(), 2 * kRepeats);
  std::size_t i = 0;
  for (const auto& [key, value] : properties.items()) {
    // Keys alternate A and B, and the i-th key carries i/2 underscores, e.g. i = 5 gives
    // "Pset.B__".
    const std::string expected = (i % 2 == 0 ? "Pset.A" : "Pset.B") + std::string(i / 2, '_');
    ASSERT_EQ(key, expected) << i;
    ++i;
  }
  EXPECT_EQ(doc["ElementPropertyValues"].size(), 2 * kRepeats);
  // Six thousand values still share just the two definitions.
  EXPECT_EQ(doc["Properties"].size(), 2u);
}

TEST_F(DataExport, UnsupportedKindIsReadTwicePerValue) {
  auto model = makeModel("m");
  auto a = model->Add("IfcWall", "A");
  a->property_sets.push_back(set("Pset", {std::make_shared<UnsupportedProperty>()}));
  // Registering the same item again makes the exporter meet the element twice.
  model->Register("IfcWall", a);  // a repeat of the same element reads its values again

  ::testing::internal::CaptureStdout();
  const Json doc = run();
  const std::string console = ::testing::internal::GetCapturedStdout();
  const std::string line = "Property Profile of type IFCPROPERTYENUMERATEDVALUE is not supported and will be skipped.\n";
  // Two occurrences of the element, each reading the value twice, give four lines; only one
  // element is kept, but both occurrences contribute a value row.
  EXPECT_EQ(console, line + line + line + line);
  EXPECT_EQ(doc["Elements"][0]["Properties"]["Pset.Profile"], "VEXL - NOT SUPPORTED");
  ASSERT_EQ(doc["ElementPropertyValues"].size(), 2u);
  EXPECT_EQ(doc["ElementPropertyValues"][1]["Value"], "VEXL - NOT SUPPORTED");
}

TEST_F(DataExport, AncestorsOuterWinsOwnPairNeverFilled) {
  auto model = makeModel("m");
  auto project = model->Add("IfcProject", "P");
  auto outerSite = model->Add("IfcSite", "S1", project.get());
  auto innerSite = model->Add("IfcSite", "S2", outerSite.get());
  auto building = model->Add("IfcBuilding", "B", innerSite.get());
  auto storey = model->Add("IfcBuildingStorey", "F1", building.get());
  auto subStorey = model->Add("IfcBuildingStorey", "F2", storey.get());
  auto outerSpace = model->Add("IfcSpace", "R1", subStorey.get());
  outerSpace->name = "Hall";
  auto innerSpace = model->Add("IfcSpace", "R2", outerSpace.get());
  innerSpace->name = "Niche";
  // "IFCSPACE" differs in case from "IfcSpace", so this item is not taken as a space.
  auto lowerCase = model->Add("IFCSPACE", "R3", innerSpace.get());  // names compare case-sensitively
  auto chair = model->Add("IfcFurnishingElement", "C", lowerCase.get());

  const Json doc = run();
  std::map<std::string, Json> byId;
  for (const Json& e : doc["Elements"]) byId[e["IfcGlobalId"].get<std::string>()] = e;
  EXPECT_EQ(byId["S2"]["SiteId"], "S1");  // a site inside a site carries the outer one
  // The outer site S1 wins over the nearer S2.
  EXPECT_EQ(byId["B"]["SiteId"], "S1");   // of two sites the outer one wins
  // An element never fills the id and name pair of its own type, even when an outer element of
  // that type exists only through itself.
  EXPECT_TRUE(byId["F1"]["BuildingStoreyId"].is_null());  // own pair never filled
  EXPECT_EQ(byId["F1"]["BuildingId"], "B");
  EXPECT_EQ(byId["F2"]["BuildingStoreyId"], "F1");
  EXPECT_TRUE(byId["R1"]["SpaceId"].is_null());
  EXPECT_EQ(byId["R2"]["SpaceId"], "R1");
  // The outer space R1 wins over R2, and R3 does not count as a space.
  EXPECT_EQ(byId["C"]["SpaceId"], "R1");
  EXPECT_EQ(byId["C"]["SpaceName"], "Hall");
  EXPECT_EQ(byId["C"]["BuildingStoreyId"], "F1");
  EXPECT_EQ(byId["C"]["ProjectId"], "P");
  EXPECT_EQ(byId["C"]["HierarchicalParentId"], "R3");
}

TEST_F(DataExport, ElementIdRepeatsWithinOneModel) {
  auto model = makeModel("m");
  auto storeyA = model->Add("IfcBuildingStorey", "FA");
  auto storeyB = model->Add("IfcBuildingStorey", "FB");
  auto beam = model->Add("IfcBeam", "X", storeyA.get());
  beam->property_sets.push_back(set("Pset", {single("Span", "5")}));
  // The same GlobalId reached through a second parent, registered after the first copy.
  auto sameBeamAgain = std::make_shared<FakeItem>(*model, "IfcBeam", "X", storeyB.get());  // reached twice
  sameBeamAgain->property_sets = beam->property_sets;
  model->Register("IfcBeam", sameBeamAgain);
  model->Add("IfcWall", "");  // the empty GlobalId is not passed over ...
  model->Add("IfcWall", "");  // ... and two such items give one element
  model->Add("IfcWall", std::nullopt);

  const Json doc = run();
  std::vector<std::string> globalIds;
  for (const Json& e : doc["Elements"]) globalIds.push_back(e["IfcGlobalId"]);
  // "X" appears once, and the two empty GlobalIds give one element, while the wall without a
  // GlobalId gives none.
  EXPECT_EQ(globalIds, (std::vector<std::string>{"FA", "FB", "X", ""}));
  EXPECT_EQ(doc["Elements"][2]["HierarchicalParentId"], "FA");  // the first copy stays
  // The empty GlobalId still yields a full 81-character id.
  EXPECT_EQ(doc["Elements"][3]["Id"].get<std::string>().size(), 81u);
  // The dropped copy adds no element but keeps its value row, which points at the same element id
  // as the first copy's row.
  ASSERT_EQ(doc["ElementPropertyValues"].size(), 2u);  // the dropped copy's values stay
  EXPECT_EQ(doc["ElementPropertyValues"][1]["ElementId"], doc["Elements"][2]["Id"]);
  EXPECT_EQ(doc["Properties"].size(), 1u);
}

// The data file is written record by record through scratch files; it must hold the bytes of the
// whole document written at once, also where a list is empty, and leave no scratch file behind.
TEST_F(DataExport, StreamedFileHoldsTheBytesOfTheWholeDocument) {
  const auto wholeDocument = [&] {
    std::ostringstream out;
    // Building the whole document in memory and serializing it gives the reference bytes that the
    // streamed file must match.
    SourceGenerationContext::Default().Serialize(IfcDataExporterJson().BuildDocument(configurations_, result_), out);
    return out.str();
  };
  const auto expectSameBytes = [&](const char* what) {
    IfcDataExporterJson().ExportData(base().string(), configurations_, result_);
    EXPECT_EQ(readFile(dataFile()), wholeDocument()) << what;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    // Only the data file may remain, so the scratch files must be removed, including after an
    // export with empty lists.
    EXPECT_EQ(names, std::vector<std::string>{"out_data.json"}) << what;
  };
  expectSameBytes("no model: every list empty");
  auto first = makeModel("m");
  first->Add("IfcWall", std::nullopt);
  // The only wall has no GlobalId, so this model contributes no elements.
  expectSameBytes("a model without elements");
  auto storey = first->Add("IfcBuildingStorey", "F");
  expectSameBytes("elements without values");
  auto wall = first->Add("IfcWall", "W", storey.get());
  // Angle brackets, a quote in the set name, non-ASCII bytes and an absent value exercise escaping
  // and null values in the streamed path.
  wall->name = "Wand <\xC3\xBC>";
  wall->property_sets.push_back(set("Pset \"A\"", {single("Area", "12.5"), single("Area", std::nullopt)}));
  wall->quantities.push_back(std::make_shared<FakeProperty>("Length", "3", "IfcQuantityLength"));
  auto again = std::make_shared<FakeItem>(*first, "IfcWall", "W", storey.get());  // reached twice
  again->property_sets = wall->property_sets;
  first->Register("IfcWall", again);
  auto second = makeModel("n");
  // 3000 beams with one value each make lists long enough to cross buffer boundaries.
  for (int i = 0; i < 3000; ++i) {  // past the writers' buffers
    second->Add("IfcBeam", "B" + std::to_string(i))->property_sets.push_back(set("Pset", {single("Span", "5")}));
  }
  result_.IdAssignations().push_back({first->Id(), std::string("W"), "visual"});
  expectSameBytes("two models, repeats, escapes, many records");
}

TEST_F(DataExport, TwoModelsWithOneModelIdAndOneFileGivenTwice) {
  // Two files of one name in different folders share a model id; the element-id sets are per
  // model, so equal GlobalIds in both give two elements.
  auto first = makeModel("m");
  fs::create_directories(folder_ / "other");
  // The same name gives the same model id although the path differs.
  auto second = std::make_shared<FakeModel>((folder_ / "other" / "m.ifc").string(), IdentifierDigest("m"));
  addConfiguration(second);
  // The first file given again makes three configurations, so three models are expected.
  addConfiguration(first);  // the first file again
  for (auto& model : {first, second}) {
    auto wall = model->Add("IfcWall", "W");
    wall->property_sets.push_back(set("Pset", {single("Ref", "1")}));
  }
  result_.IdAssignations().push_back({first->Id(), std::string("W"), "visual-W"});
  // Both assignations share model id and GlobalId, so only the first one's visual id is used.
  result_.IdAssignations().push_back({second->Id(), std::string("W"), "visual-W-later"});  // first entry stays

  const Json doc = run();
  ASSERT_EQ(doc["Models"].size(), 3u);
  EXPECT_EQ(doc["Models"][0]["Id"], doc["Models"][1]["Id"]);
  EXPECT_NE(doc["Models"][0]["Properties"]["FilePath"], doc["Models"][1]["Properties"]["FilePath"]);
  EXPECT_EQ(doc["Models"][2]["Properties"]["FilePath"], doc["Models"][0]["Properties"]["FilePath"]);
  // Element-id sets are kept per configuration, so each of the three configurations yields its own
  // "W", and all three share one id.
  ASSERT_EQ(doc["Elements"].size(), 3u);
  for (const Json& e : doc["Elements"]) {
    EXPECT_EQ(e["Id"], elementId(*first, "W"));
    EXPECT_EQ(e["OBJECT_IDENTIFIER_FOR_VEXL_VISUAL"], "visual-W");
  }
  EXPECT_EQ(doc["Properties"].size(), 1u);  // a definition used in several files is listed once
  EXPECT_EQ(doc["ElementPropertyValues"].size(), 3u);
}

TEST_F(DataExport, OutputPathAndReplacingAnOlderFile) {
  // The model file is "a.b.ifc"; its inner dot must survive in FileName.
  auto model = makeModel("a.b");
  model->Add("IfcWall", "W");
  {
    std::ofstream old(folder_ / "a.b + 2 more_data.json");
    // The old file is far longer than the new one, so leftover bytes would show if the file were
    // not truncated.
    old << std::string(100'000, '#');
  }
  // The base path holds spaces and a plus sign, and the data file is the base with "_data.json"
  // appended.
  IfcDataExporterJson().ExportData((folder_ / "a.b + 2 more").string(), configurations_, result_);
  const std::string bytes = readFile(folder_ / "a.b + 2 more_data.json");
  EXPECT_EQ(bytes.find('#'), std::string::npos);  // no byte of the longer old file remains
  const Json doc = Json::parse(bytes);
  EXPECT_EQ(doc["Models"][0]["Properties"]["FileName"], "a.b");
  // No id assignations means every visual id is null.
  EXPECT_TRUE(doc["Elements"][0]["OBJECT_IDENTIFIER_FOR_VEXL_VISUAL"].is_null());  // empty export result
}

TEST_F(DataExport, FailuresLeaveExistingFilesAlone) {
  auto model = makeModel("m");
  auto wall = model->Add("IfcWall", "W");
  // A folder that does not exist: the file cannot be created.
  EXPECT_THROW(IfcDataExporterJson().ExportData((folder_ / "missing" / "out").string(), configurations_, result_),
               IOError);
  // A failure while the document is built leaves the earlier data file as it was.
  {
    std::ofstream old(dataFile());
    old << "earlier";
  }
  wall->property_sets.push_back(set("Pset", {std::make_shared<FailingProperty>()}));
  EXPECT_THROW(IfcDataExporterJson().ExportData(base().string(), configurations_, result_), ApplicationError);
  // The earlier file is unchanged, so a failure in the build surfaces before the old file is
  // replaced.
  EXPECT_EQ(readFile(dataFile()), "earlier");
}

TEST_F(DataExport, FolderAtTheDataFilePathIsNamedAsTheReason) {
  auto model = makeModel("m");
  model->Add("IfcWall", "W");
  fs::create_directories(dataFile());
  try {
    IfcDataExporterJson().ExportData(base().string(), configurations_, result_);
    FAIL() << "wrote over a folder";
  } catch (const IOError& error) {
    // The message names the path and states that it is a folder.
    EXPECT_EQ(std::string(error.what()),
              "Could not create the data file \"" + dataFile().string() + "\": the path is a folder.");
  }
  // The export fails without removing the folder.
  EXPECT_TRUE(fs::is_directory(dataFile()));
}

TEST_F(DataExport, ValuesAndNamesAreEscapedInTheFile) {
  auto model = makeModel("m");
  auto wall = model->Add("IfcWall", "W\"1");
  wall->name = "Wand <\xC3\xA4>";
  wall->property_sets.push_back(set("Pset \xE2\x82\xAC", {single("A&B", "1'\t2")}));
  const Json doc = run();
  EXPECT_EQ(doc["Elements"][0]["Name"], "Wand <\xC3\xA4>");
  EXPECT_EQ(doc["Elements"][0]["Properties"]["Pset \xE2\x82\xAC.A&B"], "1'\t2");
  const std::string bytes = readFile(dataFile());
  EXPECT_NE(bytes.find(R"("Name":"Wand \u003C\u00E4\u003E")"), std::string::npos);
  EXPECT_NE(bytes.find(R"("Pset \u20AC.A\u0026B":"1\u0027\t2")"), std::string::npos);
}

}  // namespace
}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
