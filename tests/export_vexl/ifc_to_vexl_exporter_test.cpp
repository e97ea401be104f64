// Scene assembly through in-memory models: walk order and progress, the centre and the vertex
// transform, interior-edge marks, palette and string table, the id assignments, the errors for
// engine results that do not fit, and how the scene file replaces an earlier one.

#include "export_vexl/ifc_to_vexl_exporter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "common/errors.h"
#include "common/identifier_digest.h"
#include "export_vexl/scene_file.h"
#include "tests/export_vexl/scene_reader.h"
#include "tests/support/fake_model.h"
#include "tests/support/temp_folder.h"

namespace Tolvar::Vexl::IFC::Testing {
namespace {

namespace fs = std::filesystem;
using Implementations::IFC::DefaultInfcToVexlModelExportConfiguration;
using Implementations::IFC::ExportConfigurations;
using Implementations::IFC::IfcToVexlExporter;
using Implementations::IFC::IIfcToVexlExporterExportResult;
using Models::Position;
using Models::RGBA;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The colour `makeGeometry` gives every item unless the caller supplies a palette.
constexpr RGBA kGrey{122, 122, 122, 255};
// Scene positions are in inches: each metre becomes this many units after the axis swap.
constexpr double kInch = 39.3700787;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A geometry whose corners all take colour 0 unless colours are given.
std::shared_ptr<IfcGeometry> makeGeometry(std::vector<Position> vertices, std::vector<std::vector<std::int32_t>> faces = {},
                                          std::vector<RGBA> colours = {kGrey},
                                          std::optional<std::vector<std::int32_t>> cornerColours = std::nullopt) {
  // Corners are counted across all faces. Without explicit corner colours, each corner gets colour
  // 0.
  auto geometry = std::make_shared<IfcGeometry>();
  geometry->Vertices = std::move(vertices);
  std::size_t corners = 0;
  for (const auto& face : faces) {
    geometry->AddFace(face);
    corners += face.size();
  }
  // Corner colours passed in are used as they are, even when their count differs from the corner
  // count; the index-error cases rely on this.
  for (const std::int32_t colour : cornerColours ? *cornerColours : std::vector<std::int32_t>(corners, 0)) {
    geometry->AddCornerColours(colour);
  }
  // A geometry without corners keeps an empty colour list, so items made only of vertices add
  // nothing to the palette.
  if (corners > 0) geometry->Colours = std::move(colours);
  return geometry;
}

// Vertex i lies at (i, 2i, 3i): all vertices are distinct and vertex 0 is the origin.
std::vector<Position> someVertices(int count) {
  std::vector<Position> vertices;
  for (int i = 0; i < count; ++i) vertices.push_back({1.0 * i, 2.0 * i, 3.0 * i});
  return vertices;
}

// One call of the export's progress callback: running item number, item total, the item's global
// id (absent when the item has none) and its vertex count.
struct ProgressCall {
  std::int32_t current, total;
  Text ifcId;
  std::int32_t positions;
  friend bool operator==(const ProgressCall&, const ProgressCall&) = default;
};

// Each test works in a fresh temporary folder named after its suite and test, which TearDown
// removes again.
class SceneExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = Testing::FreshTempFolder(std::string("ifc2vexl_scene_") + info->test_suite_name() + "_" + info->name());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The exporter is given this path without extension and writes scenePath, the same path with
  // ".vexl" appended.
  std::string basePath() const { return (dir_ / "scene").string(); }
  std::string scenePath() const { return basePath() + ".vexl"; }

  // Each call adds one model and one export configuration for it.
  std::shared_ptr<FakeModel> addModel(std::string id, double lengthFactor = 1.0) {
    auto model = std::make_shared<FakeModel>("/models/" + id + ".ifc", std::move(id), lengthFactor);
    configurations_.push_back(std::make_shared<DefaultInfcToVexlModelExportConfiguration>(model));
    return model;
  }
  // Adds a further configuration for a model already added, so the same file is exported twice in
  // one run.
  void addConfiguration(const std::shared_ptr<FakeModel>& model) {
    configurations_.push_back(std::make_shared<DefaultInfcToVexlModelExportConfiguration>(model));
  }

  // Runs the export and reads the scene file back.
  std::shared_ptr<IIfcToVexlExporterExportResult> runExport() {
    // Cleared first, so tests that export several times in a loop see only the latest run's calls.
    calls_.clear();
    auto result = IfcToVexlExporter().Export(basePath(), configurations_,
                                             [this](std::int32_t current, std::int32_t total, const Text& ifcId, std::int32_t n) {
                                               calls_.push_back({current, total, ifcId, n});
                                             });
    scene_ = ReadSceneFile(scenePath());
    // Every scene read back must pass the reader's format checks, whatever the test then expects.
    EXPECT_THAT(SceneInvariantViolations(scene_), ::testing::IsEmpty());
    return result;
  }

  static std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
  ExportConfigurations configurations_;
  std::vector<ProgressCall> calls_;
  SceneFile scene_;
};

TEST_F(SceneExportTest, SceneWithoutGeometryHoldsOnlyTheEmptyText) {
  auto model = addModel("m");
  model->Add("IfcProject", "P");
  model->Add("IfcSite", std::nullopt)->geometry = std::make_shared<IfcGeometry>();  // present but no vertices
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const auto result = runExport();
  const auto after = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();

  // Both items are walked and reported, the one without geometry and the one with an empty
  // geometry, each with 0 positions; the total of 2 counts items, not geometries.
  EXPECT_THAT(calls_, ElementsAre(ProgressCall{1, 2, "P", 0}, ProgressCall{2, 2, std::nullopt, 0}));
  EXPECT_TRUE(result->IdAssignations().empty());
  // The string table always starts with the empty string, even when nothing else is written.
  EXPECT_THAT(scene_.Strings, ElementsAre(""));
  EXPECT_TRUE(scene_.Palette.empty() && scene_.Positions.empty() && scene_.CornerIndices.empty());
  EXPECT_TRUE(scene_.CornerColours.empty() && scene_.CornerObjects.empty());
  const std::string header_text = Implementations::IFC::SceneHeaderText();
  EXPECT_THAT(header_text, HasSubstr("ifc2vexl"));
  EXPECT_EQ(scene_.HeaderText, header_text);
  // HeaderTextCount counts UTF-16 code units of the header text, whereas PayloadSize adds its byte
  // length.
  EXPECT_EQ(scene_.HeaderTextCount, Implementations::IFC::Utf16Length(header_text));
  EXPECT_EQ(scene_.PayloadSize, 184 + header_text.size());
  // CreationTime is whole seconds since the epoch, so it must fall between the two readings taken
  // around the export.
  EXPECT_GE(scene_.CreationTime, static_cast<std::uint32_t>(before));
  EXPECT_LE(scene_.CreationTime, static_cast<std::uint32_t>(after));
}

// A model without items gives no progress call at all, not even one with a zero total.
TEST_F(SceneExportTest, ModelsWithoutItemsMakeNoProgressCall) {
  addModel("empty");
  runExport();
  EXPECT_TRUE(calls_.empty());
  EXPECT_THAT(scene_.Strings, ElementsAre(""));
}

// Each face is merged after an item of `base` vertices without faces, so the expected corner
// indices are global vertex numbers.
struct MarkCase {
  const char* what;
  // Vertices of a prefix item without faces, so the item under test's indices are offset by this
  // amount in the scene.
  int base;
  std::vector<std::vector<std::int32_t>> faces;
  // Expected scene corner indices; a negative index marks an interior edge.
  std::vector<std::int32_t> corners;
};

// An edge used by more than one triangle of the same face is interior. Each such triangle marks it
// by negating the scene index of the corner the edge starts from: a for a-b, b for b-c, c for c-a.
// In the first case, (4,5,6) marks 6 for edge 6-4, and (4,6,7) marks 4 for edge 4-6. Index 0 has
// no negative, so with no prefix it stays unmarked.
TEST_F(SceneExportTest, InteriorEdgesAreMarkedPerFace) {
  const MarkCase cases[] = {
      {"two triangles share the edge p2-p0", 4, {{0, 1, 2, 0, 2, 3}}, {4, 5, -6, -4, 6, 7}},
      {"vertex 0 cannot carry the mark", 0, {{0, 1, 2, 0, 2, 3}}, {0, 1, -2, 0, 2, 3}},
      {"an edge shared by two faces is not interior", 4, {{0, 1, 2}, {0, 2, 3}}, {4, 5, 6, 4, 6, 7}},
      {"a degenerate triangle repeats its edge", 4, {{0, 0, 1}}, {4, -4, -5}},
      {"three triangles on one edge are all marked", 4, {{0, 1, 2, 1, 0, 3, 0, 1, 4}}, {-4, 5, 6, -5, 4, 7, -4, 5, 8}},
      {"an empty face adds nothing", 4, {{}, {0, 1, 2}}, {4, 5, 6}},
  };
  for (const MarkCase& c : cases) {
    // Every case starts from a single new model, because the fixture keeps configurations between
    // runs.
    configurations_.clear();
    auto model = addModel("m");
    if (c.base > 0) model->Add("IfcWall", "prefix")->geometry = makeGeometry(someVertices(c.base));
    model->Add("IfcWall", "item")->geometry = makeGeometry(someVertices(5), c.faces);
    runExport();
    EXPECT_EQ(scene_.CornerIndices, c.corners) << c.what;
    // Every vertex is written, including vertex 4 of the item, which no face uses.
    EXPECT_EQ(scene_.Positions.size(), static_cast<std::size_t>(c.base + 5)) << c.what;
  }
}

// A fan of `triangles` triangles (0, i, i + 1) in one face: every edge from vertex 0 but the
// first and the last is interior; small and large faces are marked alike.
TEST_F(SceneExportTest, FansOfAnySizeMarkEveryInnerSpoke) {
  // Triangle i is (0, i, i+1) after a 4-vertex prefix. Spoke 0-i is shared by triangles i-1 and i,
  // so corner 0 is marked from the second triangle on, and corner i+1 is marked in every triangle
  // but the last. For 3 triangles: 4,5,-6, -4,6,-7, -4,7,8.
  for (const int triangles : {3, 16, 17, 40}) {
    configurations_.clear();
    auto model = addModel("m");
    model->Add("IfcWall", "prefix")->geometry = makeGeometry(someVertices(4));
    std::vector<std::int32_t> face, expected;
    for (int i = 1; i <= triangles; ++i) {
      face.insert(face.end(), {0, i, i + 1});
      expected.insert(expected.end(), {i > 1 ? -4 : 4, 4 + i, i < triangles ? -(5 + i) : 5 + i});
    }
    model->Add("IfcWall", "fan")->geometry = makeGeometry(someVertices(triangles + 2), {face});
    runExport();
    EXPECT_EQ(scene_.CornerIndices, expected) << triangles << " triangles";
  }
}

TEST_F(SceneExportTest, ReferenceItemCentresTheSceneAndZeroXBecomesNegativeZero) {
  auto model = addModel("m");
  // The first item with geometry sets the centre: its bounds -1..1 give centre (0,0,0), so the
  // third vertex stays at the origin.
  model->Add("IfcWall", "ref")->geometry = makeGeometry({{-1, -1, -1}, {1, 1, 1}, {0, 0, 0}});
  model->Add("IfcWall", "far")->geometry = makeGeometry({{1, 2, 3}, {101, 1, 1}});
  runExport();
  ASSERT_EQ(scene_.Positions.size(), 5u);
  const auto& zero = scene_.Positions[2];
  EXPECT_EQ(zero[0], 0.0f);
  // Mirroring x turns 0 into -0.0, and the sign survives into the stored float.
  EXPECT_TRUE(std::signbit(zero[0])) << "X changes sign after the rounding";
  EXPECT_FALSE(std::signbit(zero[1]));
  EXPECT_FALSE(std::signbit(zero[2]));
  // y and z swap, x is mirrored, metres become inches.
  EXPECT_FLOAT_EQ(scene_.Positions[3][0], static_cast<float>(-kInch));
  EXPECT_FLOAT_EQ(scene_.Positions[3][1], static_cast<float>(3 * kInch));
  EXPECT_FLOAT_EQ(scene_.Positions[3][2], static_cast<float>(2 * kInch));
  // Only the reference item moves the centre: the far item keeps its distance.
  EXPECT_FLOAT_EQ(scene_.Positions[4][0], static_cast<float>(-101 * kInch));
  EXPECT_FLOAT_EQ(scene_.Positions[4][1], static_cast<float>(kInch));
}

TEST_F(SceneExportTest, NaNNeverMovesTheCentre) {
  auto model = addModel("m");
  // Items without geometry are passed over when the reference item is chosen.
  model->Add("IfcProject", "P");  // no geometry: not the reference item
  // Bounds without the NaNs: x 2..4, y 0..8, z 6..6; the last vertex is their centre.
  model->Add("IfcWall", "ref")->geometry = makeGeometry({{kNaN, 0, 6}, {2, 4, kNaN}, {4, 8, 6}, {3, 4, 6}});
  runExport();
  ASSERT_EQ(scene_.Positions.size(), 4u);
  // The bounds ignore NaN components, so the centre is (3,4,6) and the last vertex lands exactly
  // on the origin.
  EXPECT_THAT(scene_.Positions[3], ElementsAre(0.0f, 0.0f, 0.0f));
  // NaN coordinates are written through unchanged rather than dropped or replaced.
  EXPECT_TRUE(std::isnan(scene_.Positions[0][0]));
}

TEST_F(SceneExportTest, EachModelScalesWithItsOwnUnitAndTheCentreWithTheReferenceModels) {
  // The reference item's bounds 0..2 m give a centre of (1,1,1) m, which then applies to every
  // model.
  addModel("metres", 1.0)->Add("IfcWall", "ref")->geometry = makeGeometry({{0, 0, 0}, {2, 2, 2}});
  // A factor of 0.001 turns (1000,2000,3000) into (1,2,3) m before the centre is subtracted.
  addModel("millimetres", 0.001)->Add("IfcWall", "w")->geometry = makeGeometry({{1000, 2000, 3000}});
  runExport();
  ASSERT_EQ(scene_.Positions.size(), 3u);
  // After the centre, (0,1,2) m maps to (-0, 2, 1) inches: x mirrored, z second, y third.
  const auto& p = scene_.Positions[2];  // (1, 2, 3) m, centre (1, 1, 1) m
  EXPECT_NEAR(p[0], 0.0, 1e-4);
  EXPECT_NEAR(p[1], 2 * kInch, 1e-4);
  EXPECT_NEAR(p[2], 1 * kInch, 1e-4);
}

TEST_F(SceneExportTest, FileGivenTwiceAndItemsWithoutGlobalIdShareStringEntries) {
  auto model = addModel("house");
  const auto triangle = [] { return makeGeometry(someVertices(3), {{0, 1, 2}}); };
  model->Add("IfcWall", "A")->geometry = triangle();
  model->Add("IfcSlab", std::nullopt)->geometry = triangle();
  model->Add("IfcWall", std::nullopt)->geometry = triangle();  // walked before the slab: key order
  model->Add("IfcSlab", "B");                                  // no geometry
  // The second configuration makes the walk cover all four items twice, hence a total of 8.
  addConfiguration(model);
  const auto result = runExport();

  const std::string a = IdentifierDigest("house-A");
  // An item without a global id is digested from the model id and "-" alone, so every such item in
  // the model shares this visual id.
  const std::string none = IdentifierDigest("house-");
  EXPECT_THAT(calls_, ElementsAre(ProgressCall{1, 8, "A", 3}, ProgressCall{2, 8, std::nullopt, 3},
                                  ProgressCall{3, 8, std::nullopt, 3}, ProgressCall{4, 8, "B", 0},
                                  ProgressCall{5, 8, "A", 3}, ProgressCall{6, 8, std::nullopt, 3},
                                  ProgressCall{7, 8, std::nullopt, 3}, ProgressCall{8, 8, "B", 0}));
  using Entry = IIfcToVexlExporterExportResult::IdAssignation;
  const auto entry = [](const Text& gid, const std::string& visual) { return Entry{"house", gid, visual}; };
  const auto same = [](const Entry& x, const Entry& y) {
    return x.ModelId == y.ModelId && x.IfcGlobalId == y.IfcGlobalId && x.VisualId == y.VisualId;
  };
  const std::vector<Entry> expected = {entry("A", a), entry(std::nullopt, none), entry(std::nullopt, none),
                                       entry("A", a), entry(std::nullopt, none), entry(std::nullopt, none)};
  ASSERT_EQ(result->IdAssignations().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(same(result->IdAssignations()[i], expected[i])) << i;

  // Visual ids enter the string table once each, however many items or configurations share them.
  EXPECT_THAT(scene_.Strings, ElementsAre("", a, none));
  // Each corner names its item's string entry: 1 for A's digest and 2 for the shared id-less
  // digest, across both passes.
  EXPECT_THAT(scene_.CornerObjects, ElementsAre(1, 1, 1, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2, 2, 2, 2, 2));
  // 6 geometries of 3 vertices each: 18 positions, with identical coordinates kept apart.
  EXPECT_EQ(scene_.Positions.size(), 18u) << "vertices are never merged";
}

TEST_F(SceneExportTest, ItemWithVerticesButNoCornersGetsAnIdButNoStringEntry) {
  auto model = addModel("m");
  // A single empty face gives an item with vertices and zero corners.
  model->Add("IfcWall", "bare")->geometry = makeGeometry(someVertices(3), {{}});
  const auto result = runExport();
  ASSERT_EQ(result->IdAssignations().size(), 1u);
  EXPECT_EQ(result->IdAssignations()[0].VisualId, IdentifierDigest("m-bare"));
  EXPECT_EQ(scene_.Positions.size(), 3u);
  EXPECT_THAT(scene_.Strings, ElementsAre(""));
  // The item's vertices are written, but with no corners it gets no string entry and no corner
  // indices.
  EXPECT_TRUE(scene_.CornerIndices.empty());
}

TEST_F(SceneExportTest, PaletteIsSharedInOrderOfFirstUseAndCornerColoursGoByPosition) {
  // clear_red differs from red only in alpha, so it gets its own palette entry.
  const RGBA red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, clear_red{255, 0, 0, 0};
  auto model = addModel("m");
  model->Add("IfcWall", "1")->geometry = makeGeometry(someVertices(3), {{0, 1, 2}}, {red, green}, std::vector{1, 0, 0});
  model->Add("IfcWall", "2")->geometry =
      makeGeometry(someVertices(3), {{0, 1, 2}, {2, 1, 0}}, {green, blue, clear_red}, std::vector{1, 1, 0, 2, 2, 2});
  runExport();
  // The scene palette merges the items' colour lists, keeping the first occurrence of each colour;
  // green from the second item reuses entry 1.
  EXPECT_THAT(scene_.Palette, ElementsAre(red, green, blue, clear_red));
  // Each corner colour is translated from the item's list to the scene palette: item 2's
  // (1,1,0,2,2,2) over (green, blue, clear_red) becomes 2,2,1,3,3,3.
  EXPECT_THAT(scene_.CornerColours, ElementsAre(1, 0, 0, 2, 2, 1, 3, 3, 3));
}

// Engine results that do not fit the item end the export with an index error; the walk stops at
// the item and the earlier scene file stays as it was.
struct BadGeometryCase {
  const char* what;
  std::vector<std::vector<std::int32_t>> faces;
  std::size_t colours;
  std::vector<std::int32_t> cornerColours;
};

TEST_F(SceneExportTest, EngineResultsThatDoNotFitRaiseIndexErrors) {
  const BadGeometryCase cases[] = {
      {"corner beyond the item's vertices", {{0, 1, 3}}, 1, {0, 0, 0}},
      {"negative corner", {{0, -1, 2}}, 1, {0, 0, 0}},
      {"face of four corners", {{0, 1, 2, 0}}, 1, {0, 0, 0, 0}},
      {"face of one corner", {{0}}, 1, {0}},
      {"colour number equal to the colour count", {{0, 1, 2}}, 2, {0, 2, 1}},
      {"negative colour number", {{0, 1, 2}}, 1, {0, -1, 0}},
      {"fewer corner colours than corners", {{0, 1, 2}}, 1, {0, 0}},
      {"more corner colours than corners", {{0, 1, 2}}, 1, {0, 0, 0, 0}},
  };
  for (const BadGeometryCase& c : cases) {
    configurations_.clear();
    auto model = addModel("m");
    model->Add("IfcWall", "good")->geometry = makeGeometry(someVertices(3), {{0, 1, 2}});
    // A first export of one good item leaves an earlier scene file to compare against.
    runExport();
    const std::vector<std::uint8_t> earlier = fileBytes(scenePath());

    std::vector<RGBA> colours(c.colours, kGrey);
    // Alpha is set to the colour's position so the colours stay distinct and the palette cannot
    // merge them.
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i].A = static_cast<std::uint8_t>(i);
    model->Add("IfcWall", "bad")->geometry = makeGeometry(someVertices(3), c.faces, colours, c.cornerColours);
    model->Add("IfcWall", "after")->geometry = makeGeometry(someVertices(3), {{0, 1, 2}});
    int progress_calls = 0;
    try {
      IfcToVexlExporter().Export(basePath(), configurations_, [&](std::int32_t, std::int32_t, const Text&, std::int32_t) { ++progress_calls; });
      ADD_FAILURE() << c.what << ": no error";
    } catch (const IndexOutOfRangeError& error) {
      EXPECT_THAT(error.what(), HasSubstr("item")) << c.what;
    }
    // The good item and the bad item are both reported before the error, so the callback runs
    // before an item's geometry is checked.
    EXPECT_EQ(progress_calls, 2) << c.what << ": the walk stops at the bad item";
    // The failed export leaves the earlier scene file byte for byte as it was.
    EXPECT_EQ(fileBytes(scenePath()), earlier) << c.what;
    // The folder holds only the scene file afterwards, so a failed export leaves no further file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << c.what << ": no stray file";
  }
}

TEST_F(SceneExportTest, ErrorInTheProgressCallbackEndsTheExportBeforeAnyFile) {
  auto model = addModel("m");
  for (int i = 0; i < 3; ++i) model->Add("IfcWall", std::to_string(i))->geometry = makeGeometry(someVertices(3), {{0, 1, 2}});
  int progress_calls = 0;
  EXPECT_THROW(IfcToVexlExporter().Export(basePath(), configurations_,
                                          [&](std::int32_t current, std::int32_t, const Text&, std::int32_t) {
                                            ++progress_calls;
                                            // The exception thrown from the callback leaves Export
                                            // as it is, with no wrapping into another error type.
                                            if (current == 2) throw ApplicationError("stop");
                                          }),
               ApplicationError);
  EXPECT_EQ(progress_calls, 2);
  // With no earlier file, stopping during the walk means no scene file exists at all.
  EXPECT_FALSE(fs::exists(scenePath()));
}

TEST_F(SceneExportTest, LongerEarlierFileLeavesNoBytesBehind) {
  {
    std::ofstream junk(scenePath(), std::ios::binary);
    // A 3 MiB earlier file of filler bytes, far longer than the scene written over it.
    const std::string block(1 << 20, '\xAB');
    for (int i = 0; i < 3; ++i) junk << block;
  }
  addModel("m")->Add("IfcWall", "w")->geometry = makeGeometry(someVertices(3), {{0, 1, 2}});
  runExport();
  const std::vector<std::uint8_t> bytes = fileBytes(scenePath());
  ASSERT_GE(bytes.size(), 22u);
  // The new file is much shorter than the old one, so the old file's tail was not kept.
  EXPECT_LT(bytes.size(), 4096u);
  // A ZIP without comment ends with its 22-byte end-of-central-directory record.
  EXPECT_THAT(std::vector<std::uint8_t>(bytes.end() - 22, bytes.end() - 18), ElementsAre('P', 'K', 5, 6));
}

// A target folder that does not exist raises an IOError rather than being created.
TEST_F(SceneExportTest, MissingFolderIsAnIOError) {
  addModel("m")->Add("IfcWall", "w")->geometry = makeGeometry(someVertices(3), {{0, 1, 2}});
  EXPECT_THROW(IfcToVexlExporter().Export((dir_ / "missing" / "scene").string(), configurations_,
                                          [](std::int32_t, std::int32_t, const Text&, std::int32_t) {}),
               IOError);
}

}  // namespace
}  // namespace Tolvar::Vexl::IFC::Testing
