// The data file of real models through the real classes: the example house and every model in
// ../shared/ifc is loaded, its scene and its data file are written as the program writes them,
// and the data file is read back and joined to the scene.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/export_contracts.h"
#include "export_data/ifc_data_exporter_json.h"
#include "export_vexl/ifc_to_vexl_exporter.h"
#include "model/ifc_model.h"
#include "tests/export_vexl/scene_reader.h"
#include "tests/support/temp_folder.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {
namespace {

namespace fs = std::filesystem;

// Builds one test per real model and checks that the JSON data file agrees with the scene written
// beside it. modelPaths puts the example house first, then the sorted ".ifc" files of the shared
// folder if that folder exists, and testName turns each path into a legal test name. Each test
// loads the model, writes the scene and then the data file under one base path in a fresh folder,
// and reads both back. It then checks that the data file holds one model, that element visual ids
// appear among the scene's strings, that each id assignation with a GlobalId reaches its element,
// and that value rows point at known elements and definitions.
std::vector<std::string> modelPaths() {
  std::vector<std::string> paths{IFC2VEXL_SOURCE_DIR "/examples/house.ifc"};
  std::vector<std::string> shared;
  const fs::path folder = IFC2VEXL_SHARED_DIR "/ifc";
  if (fs::is_directory(folder)) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".ifc") shared.push_back(entry.path().string());
    }
  }
  // Directory iteration order is unspecified, so sorting keeps each file's parameter index, and
  // with it its test name, the same from run to run.
  std::sort(shared.begin(), shared.end());
  paths.insert(paths.end(), shared.begin(), shared.end());
  return paths;
}

// Test names may hold only letters, digits and "_"; the index suffix keeps apart files whose stems
// map alike, e.g. "a-b.ifc" and "a b.ifc" both become "a_b", then "a_b_1" and "a_b_2".
std::string testName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = fs::path(info.param).stem().string();
  for (char& c : name) {
    // The cast to unsigned char is needed because std::isalnum is undefined for negative char
    // values, which non-ASCII bytes give.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name + "_" + std::to_string(info.index);
}

class DataExportEndToEnd : public ::testing::TestWithParam<std::string> {};

TEST_P(DataExportEndToEnd, DataFileParsesAndJoinsToTheScene) {
  const fs::path input = GetParam();
  const fs::path folder = Testing::FreshTempFolder("ifc2vexl_data_e2e_" + input.stem().string());
  // The exporters append their own endings to this base, so the scene lands at "<stem>.vexl" and
  // the data at "<stem>_data.json" inside the folder.
  const std::string base = (folder / input.stem()).string();

  std::shared_ptr<IfcModel> model;
  try {
    model = std::make_shared<IfcModel>(input.string());
  } catch (const std::exception& error) {
    // Models the loader refuses (an unsupported schema) have no data file to check.
    fs::remove_all(folder);
    // GTEST_SKIP returns from the test body, so the null model is never used below.
    GTEST_SKIP() << "not loaded: " << error.what();
  }
  const ExportConfigurations configurations{std::make_shared<DefaultInfcToVexlModelExportConfiguration>(model)};
  // The callback accepts and ignores whatever arguments the exporter passes it.
  const auto result = IfcToVexlExporter().Export(base, configurations, [](auto...) {});
  // The scene export's result goes in here because its id assignations supply the visual ids that
  // the data file carries.
  IfcDataExporterJson().ExportData(base, configurations, *result);

  const Testing::SceneFile scene = Testing::ReadSceneFile(base + ".vexl");
  // A visual id counts as present in the scene if it is any of the scene file's strings.
  const std::unordered_set<std::string> sceneIds(scene.Strings.begin(), scene.Strings.end());

  std::ifstream file(base + "_data.json", std::ios::binary);
  const nlohmann::json doc = nlohmann::json::parse(file);
  ASSERT_EQ(doc["Models"].size(), 1u);
  EXPECT_EQ(doc["Models"][0]["Id"], model->Id());

  // The pointers stay valid because doc is const and never changes; emplace keeps the first
  // element if a GlobalId repeats.
  std::unordered_map<std::string, const nlohmann::json*> byGlobalId;
  std::unordered_set<std::string> elementIds;
  for (const auto& element : doc["Elements"]) {
    EXPECT_EQ(element["ModelId"], model->Id());
    byGlobalId.emplace(element["IfcGlobalId"].get<std::string>(), &element);
    elementIds.insert(element["Id"].get<std::string>());
    // A null visual id marks an element without geometry, which has nothing to find in the scene.
    if (!element["OBJECT_IDENTIFIER_FOR_VEXL_VISUAL"].is_null()) {
      EXPECT_TRUE(sceneIds.contains(element["OBJECT_IDENTIFIER_FOR_VEXL_VISUAL"].get<std::string>()))
          << element["IfcGlobalId"];
    }
  }
  // Every element with geometry carries the visual id under which the scene holds it.
  for (const auto& assignation : result->IdAssignations()) {
    // An assignation without a GlobalId has no element to join to.
    if (!assignation.IfcGlobalId) continue;
    EXPECT_TRUE(sceneIds.contains(assignation.VisualId));
    const auto found = byGlobalId.find(*assignation.IfcGlobalId);
    // ASSERT ends the test here, so found is never dereferenced when it is the end iterator.
    ASSERT_NE(found, byGlobalId.end()) << *assignation.IfcGlobalId;
    EXPECT_EQ((*found->second)["OBJECT_IDENTIFIER_FOR_VEXL_VISUAL"], assignation.VisualId);
  }
  std::unordered_set<std::string> propertyIds;
  for (const auto& property : doc["Properties"]) propertyIds.insert(property["Id"].get<std::string>());
  // A repeated Id collapses in the set, so a set smaller than the list means a definition was
  // listed twice.
  EXPECT_EQ(propertyIds.size(), doc["Properties"].size());  // definitions are distinct
  for (const auto& value : doc["ElementPropertyValues"]) {
    EXPECT_TRUE(elementIds.contains(value["ElementId"].get<std::string>()));
    EXPECT_TRUE(propertyIds.contains(value["PropertyId"].get<std::string>()));
  }
  // Only the example house is required to have elements; the other models are checked only for
  // consistency.
  if (input.filename() == "house.ifc") {
    EXPECT_FALSE(doc["Elements"].empty());
  }
  fs::remove_all(folder);
}

// modelPaths runs once, when the suite is registered, so the list of files is fixed for the whole
// run.
INSTANTIATE_TEST_SUITE_P(RealModels, DataExportEndToEnd, ::testing::ValuesIn(modelPaths()), testName);

}  // namespace
}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
