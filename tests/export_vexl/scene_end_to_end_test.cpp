// The scene export end to end through the real model classes and our engine: the example model
// and every model of the shared corpus convert, their scenes pass the format's invariants, and
// every item with vertices has its visual id (in the string table too when it has corners).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/export_contracts.h"
#include "common/identifier_digest.h"
#include "export_vexl/ifc_to_vexl_exporter.h"
#include "model/ifc_geometry.h"
#include "model/ifc_model.h"
#include "tests/export_vexl/scene_reader.h"
#include "tests/support/temp_folder.h"

namespace Tolvar::Vexl::IFC::Testing {
namespace {

namespace fs = std::filesystem;
using Implementations::IFC::DefaultInfcToVexlModelExportConfiguration;
using Implementations::IFC::ExportConfigurations;
using Implementations::IFC::IfcModel;
using Implementations::IFC::IfcToVexlExporter;

std::vector<std::string> inputModels() {
  std::vector<std::string> paths = {IFC2VEXL_SOURCE_DIR "/examples/house.ifc"};
  std::vector<std::string> corpus;
  std::error_code error;  // a missing corpus leaves the example alone
  for (const auto& entry : fs::directory_iterator(IFC2VEXL_SHARED_DIR "/ifc", error)) {
    if (entry.path().extension() == ".ifc") corpus.push_back(entry.path().string());
  }
  std::sort(corpus.begin(), corpus.end());
  paths.insert(paths.end(), corpus.begin(), corpus.end());
  return paths;
}

// What the models say the scene must hold.
struct Expected {
  std::size_t items = 0, positions = 0, corners = 0;
  std::vector<std::string> visualIds;        // per item with vertices, in walk order
  std::set<std::string> visualIdsWithCorners;
};

Expected expectedScene(const ExportConfigurations& configurations) {
  Expected out;
  for (const auto& configuration : configurations) {
    auto& model = configuration->Model();
    for (const auto& [key, items] : model.ItemsByType()) {
      for (const auto& item : items) {
        ++out.items;
        const auto* geometry = item->Geometry();
        if (geometry == nullptr || geometry->Vertices.empty()) continue;
        const std::string visual = IdentifierDigest(model.Id() + "-" + item->GlobalId().value_or(""));
        out.visualIds.push_back(visual);
        out.positions += geometry->Vertices.size();
        const std::size_t corners = geometry->Corners().size();
        out.corners += corners;
        if (corners > 0) out.visualIdsWithCorners.insert(visual);
      }
    }
  }
  return out;
}

class SceneEndToEnd : public ::testing::TestWithParam<std::string> {};

TEST_P(SceneEndToEnd, SceneHoldsEveryItemWithGeometry) {
  const fs::path input = GetParam();
  const fs::path dir = Testing::FreshTempFolder("ifc2vexl_scene_e2e_" + input.stem().string());
  const std::string base = (dir / input.stem()).string();

  ExportConfigurations configurations{
      std::make_shared<DefaultInfcToVexlModelExportConfiguration>(std::make_shared<IfcModel>(input.string()))};
  std::size_t calls = 0;
  const auto result = IfcToVexlExporter().Export(base, configurations,
                                                 [&](std::int32_t, std::int32_t, const auto&, std::int32_t) { ++calls; });
  const SceneFile scene = ReadSceneFile(base + ".vexl");
  const Expected expected = expectedScene(configurations);

  EXPECT_THAT(SceneInvariantViolations(scene), ::testing::IsEmpty());
  if (input.stem() == "house") {
    EXPECT_FALSE(expected.visualIds.empty()) << "the example has geometry";
  }
  EXPECT_EQ(calls, expected.items);
  EXPECT_EQ(scene.Positions.size(), expected.positions);
  EXPECT_EQ(scene.CornerIndices.size(), expected.corners);
  std::vector<std::string> assigned;
  for (const auto& entry : result->IdAssignations()) assigned.push_back(entry.VisualId);
  EXPECT_EQ(assigned, expected.visualIds) << "one visual id per item with vertices, in walk order";
  const std::set<std::string> strings(scene.Strings.begin() + 1, scene.Strings.end());
  EXPECT_EQ(strings, expected.visualIdsWithCorners);
  EXPECT_EQ(strings.size() + 1, scene.Strings.size()) << "each visual id enters the string table once";
  fs::remove_all(dir);
}

// Shapes whose coordinates are not finite, or leave single precision once in inches (a 1.E308 mm
// block, an infinite extrusion, a placement 1.E300 mm away), get no geometry: they come before the
// wall, so a scene that took them would be centred on them and every coordinate would be lost.
TEST(SceneEndToEndOutOfRange, ShapesBeyondTheSceneRangeAreLeftOutAndTheRestStaysFinite) {
  const fs::path dir = Testing::FreshTempFolder("ifc2vexl_scene_e2e_out_of_range");
  const std::string base = (dir / "scene_out_of_range").string();
  auto model = std::make_shared<IfcModel>(IFC2VEXL_SOURCE_DIR "/tests/fixtures/scene_out_of_range.ifc");
  ExportConfigurations configurations{std::make_shared<DefaultInfcToVexlModelExportConfiguration>(model)};
  const auto result = IfcToVexlExporter().Export(base, configurations, [](std::int32_t, std::int32_t, const auto&, std::int32_t) {});
  const SceneFile scene = ReadSceneFile(base + ".vexl");

  std::vector<std::string> assigned;
  for (const auto& entry : result->IdAssignations()) assigned.push_back(entry.IfcGlobalId.value_or(""));
  EXPECT_THAT(assigned, ::testing::ElementsAre("3vB2YO$MX4xv5uCqZZG05x")) << "only the wall has geometry";
  ASSERT_EQ(scene.Positions.size(), 24u);
  for (const auto& p : scene.Positions) {
    for (float c : p) {
      EXPECT_TRUE(std::isfinite(c));
      EXPECT_LT(std::abs(c), 200.f) << "the scene is centred on the wall (4 m by 2.5 m, in inches)";
    }
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Models, SceneEndToEnd, ::testing::ValuesIn(inputModels()), [](const auto& info) {
  std::string name = fs::path(info.param).stem().string();
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
});

}  // namespace
}  // namespace Tolvar::Vexl::IFC::Testing
