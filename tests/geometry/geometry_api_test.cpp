// The geometry entry points as the program calls them: buffers, colours, conceptual faces.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ifcengine/api/ifcengine_api.h"

namespace {

// Widens each char to one UTF-16 unit, which gives the right text only for ASCII paths like the
// ones used here.
std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct Item {
  std::vector<double> vertices;
  std::vector<std::int32_t> indices;
  std::vector<std::pair<std::int64_t, std::int64_t>> faces;
};

class GeometryApi : public ::testing::Test {
 protected:
  void SetUp() override {
    // Switches string arguments to Unicode before the file and schema paths are passed as UTF-16.
    setStringUnicode(1);
    const std::u16string file = u16(IFC2VEXL_SOURCE_DIR "/tests/fixtures/geometry_colours.ifc");
    const std::u16string schema = u16(IFC2VEXL_BIN_DIR "/ifcengine/schemas/IFC4_ADD2.exp");
    model_ = sdaiOpenModelBNUnicode(0, file.c_str(), schema.c_str());
    // A positive handle means the model opened; TearDown closes only such handles.
    ASSERT_GT(model_, 0);
  }
  void TearDown() override {
    if (model_ > 0) CloseModel(model_);
  }
  // Returns the first instance of the entity's extent, or 0 if the call writes nothing.
  std::int64_t first(const char16_t* entity) {
    const std::int64_t extent = sdaiGetEntityExtentBN(model_, entity);
    std::int64_t instance = 0;
    engiGetAggrElement(extent, 0, 6, &instance);
    return instance;
  }
  // The program's call sequence for one item.
  Item load(std::int64_t instance) {
    Item item;
    setFormat(model_, 0x0F001724, 0x0F00172C);
    setFilter(model_, 2, 2);
    circleSegments(8, 5);
    std::int64_t vc = 0, ic = 0, tc = 0;
    CalculateInstance(instance, &vc, &ic, &tc);
    if (vc == 0 || ic == 0) return item;
    // Each vertex takes ten doubles: the position at 0 to 2, the normal at 3 to 5 and the packed
    // colour at 6, as the tests read them back.
    item.vertices.assign(static_cast<std::size_t>(vc) * 10, 0.0);
    item.indices.assign(static_cast<std::size_t>(ic), 0);
    std::int64_t geometry = 0;
    owlGetInstance(model_, instance, &geometry);
    // This is set after CalculateInstance and before the buffers are copied; the column test
    // relies on this colour still reaching unstyled vertices.
    SetDefaultColor(model_, 0x7A7A7AFF, 0x7A7A7AFF, 0x7A7A7AFF, 0x7A7A7AFF);
    UpdateInstanceVertexBuffer(geometry, item.vertices.data());
    UpdateInstanceIndexBuffer(geometry, item.indices.data());
    const std::int64_t faces = getConceptualFaceCnt(instance);
    for (std::int64_t f = 0; f < faces; ++f) {
      std::int64_t c[9] = {};
      getConceptualFaceEx(instance, f, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8], &c[8]);
      // Only the first two outputs are kept: the face's start in the index buffer and its index
      // count.
      item.faces.emplace_back(c[0], c[1]);
    }
    return item;
  }
  // The colour sits as raw bits in a double slot; memcpy reads them without any numeric
  // conversion, and the cast keeps the low 32 bits holding the RGBA value.
  static std::uint32_t colorOf(const Item& item, std::size_t vertex) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &item.vertices[vertex * 10 + 6], sizeof bits);
    return static_cast<std::uint32_t>(bits);
  }
  std::int64_t model_ = 0;
};

TEST_F(GeometryApi, StyledWallInWorldCoordinatesWithFacesOwningTheirVertices) {
  const Item wall = load(first(u"IfcWall"));
  ASSERT_FALSE(wall.vertices.empty());
  ASSERT_EQ(wall.faces.size(), 6u);
  double min_z = 1e300, max_z = -1e300, max_x = -1e300;
  for (std::size_t v = 0; v < wall.vertices.size() / 10; ++v) {
    min_z = std::min(min_z, wall.vertices[v * 10 + 2]);
    max_z = std::max(max_z, wall.vertices[v * 10 + 2]);
    max_x = std::max(max_x, wall.vertices[v * 10]);
    EXPECT_EQ(colorOf(wall, v), 0xFF000080u);  // red, transparency 0.5
    const double* n = &wall.vertices[v * 10 + 3];
    // Every normal must have unit length.
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-9);
    // Slot 7 is expected to stay zero.
    EXPECT_EQ(wall.vertices[v * 10 + 7], 0.0);
  }
  EXPECT_NEAR(min_z, 1000, 1e-9);  // model units (mm), placement chain applied
  EXPECT_NEAR(max_z, 4000, 1e-9);
  EXPECT_NEAR(max_x, 4000, 1e-9);
  // Faces are contiguous, cover the index buffer, and never share a vertex.
  std::int64_t next = 0;
  std::vector<int> owner(wall.vertices.size() / 10, -1);
  for (std::size_t f = 0; f < wall.faces.size(); ++f) {
    EXPECT_EQ(wall.faces[f].first, next);
    EXPECT_EQ(wall.faces[f].second % 3, 0);
    for (std::int64_t k = 0; k < wall.faces[f].second; ++k) {
      // Marks each vertex with the face that uses it; a vertex already owned by another face
      // fails.
      int& o = owner[static_cast<std::size_t>(wall.indices[static_cast<std::size_t>(next + k)])];
      EXPECT_TRUE(o == -1 || o == static_cast<int>(f));
      o = static_cast<int>(f);
    }
    next += wall.faces[f].second;
  }
  // After the loop next is the sum of all face counts, which must cover the whole index buffer.
  EXPECT_EQ(next, static_cast<std::int64_t>(wall.indices.size()));
}

TEST_F(GeometryApi, UnstyledColumnTakesTheDefaultColourSetAfterCalculate) {
  const Item column = load(first(u"IfcColumn"));
  ASSERT_FALSE(column.vertices.empty());
  EXPECT_EQ(column.faces.size(), 3u);  // one smooth side, two caps
  for (std::size_t v = 0; v < column.vertices.size() / 10; ++v) EXPECT_EQ(colorOf(column, v), 0x7A7A7AFFu);
}

TEST_F(GeometryApi, ItemsWithoutShapeAndForeignHandlesGiveNothing) {
  // The counts start at 7 so the checks show the call writing zero for an item without shape; the
  // triangle count pointer may be null.
  std::int64_t vc = 7, ic = 7;
  CalculateInstance(first(u"IfcProject"), &vc, &ic, nullptr);
  EXPECT_EQ(vc, 0);
  EXPECT_EQ(ic, 0);
  // 12345 is a handle this model did not hand out.
  CalculateInstance(12345, &vc, &ic, nullptr);
  EXPECT_EQ(vc, 0);
  EXPECT_EQ(getConceptualFaceCnt(0), 0);
  EXPECT_EQ(UpdateInstanceVertexBuffer(0, nullptr), 0);
  // Preset to 9 so the check shows the call writing 0 for a null instance.
  std::int64_t geometry = 9;
  owlGetInstance(model_, 0, &geometry);
  EXPECT_EQ(geometry, 0);
}

}  // namespace
