// The conversion of the engine's vertex and index buffers into an item's geometry, on buffers
// built here: face reversal, colour order, alignment of corners and colours, and engine results
// that do not fit the buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/errors.h"
#include "tests/support/geometry_lists.h"
#include "model/ifc_geometry_builder.h"

using Tolvar::Vexl::IFC::IndexOutOfRangeError;
using Tolvar::Vexl::IFC::Implementations::IFC::IfcGeometryBuilder;
using Tolvar::Vexl::IFC::Models::RGBA;
using ifc2vexl_test::CornerColourIndicesOf;
using ifc2vexl_test::FacesOf;

namespace {

// Three distinct 32-bit colour values; the expected colours are built from them through
// RGBA::FromUInt32.
constexpr std::uint32_t kRed = 0xFF0000FF;
constexpr std::uint32_t kGreen = 0x00FF00FF;
constexpr std::uint32_t kBlue = 0x0000FFFF;

// One vertex record per entry: x = the vertex number, y = 10 x, z = 100 x, colour in slot 6's low
// 32 bits, `high` in its high 32 bits.
std::vector<double> VertexBuffer(const std::vector<std::uint32_t>& colours, std::uint32_t high = 0) {
  // The buffer is zero-filled, so every slot not set below stays 0.
  std::vector<double> buffer(colours.size() * IfcGeometryBuilder::kDoublesPerVertex, 0.0);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    double* record = buffer.data() + i * IfcGeometryBuilder::kDoublesPerVertex;
    record[0] = static_cast<double>(i);
    record[1] = 10.0 * static_cast<double>(i);
    record[2] = 100.0 * static_cast<double>(i);
    // The colour fills the low 32 bits and high fills the upper 32. With high = 0 the slot equals
    // the colour value.
    const std::uint64_t slot = (std::uint64_t{high} << 32) | colours[i];
    std::memcpy(&record[6], &slot, sizeof slot);  // little-endian: the colour is in the first 4 bytes
  }
  return buffer;
}

TEST(GeometryBuilder, TriangleIsReversedButItsCornerColoursAreNot) {
  const auto vertices = VertexBuffer({kRed, kGreen, kBlue});
  const std::vector<std::int32_t> indices = {0, 1, 2};
  IfcGeometryBuilder builder(vertices, indices);
  builder.AddFace(0, 3);
  const auto geometry = builder.Finish();
  // Coordinates come across unchanged: vertex 2 is 2, 20, 200. The face's index list is reversed
  // to {2, 1, 0}. The corner colour indices stay in engine order 0, 1, 2, naming red, green and
  // blue.
  ASSERT_EQ(geometry->Vertices.size(), 3u);
  EXPECT_EQ(geometry->Vertices[2].X, 2.0);
  EXPECT_EQ(geometry->Vertices[2].Y, 20.0);
  EXPECT_EQ(geometry->Vertices[2].Z, 200.0);
  EXPECT_EQ(FacesOf(*geometry), (std::vector<std::vector<std::int32_t>>{{2, 1, 0}}));
  EXPECT_EQ(CornerColourIndicesOf(*geometry), (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(geometry->Colours, (std::vector<RGBA>{RGBA::FromUInt32(kRed), RGBA::FromUInt32(kGreen),
                                                  RGBA::FromUInt32(kBlue)}));
}

TEST(GeometryBuilder, FacesReverseAsAWholeAndStayAlignedAcrossFaces) {
  // Face 0: triangles (0,1,2) and (3,4,5); face 1: (5,4,3) at another place of the buffer.
  const std::vector<std::uint32_t> colours = {kRed, kRed, kGreen, kGreen, kBlue, kBlue};
  const auto vertices = VertexBuffer(colours);
  const std::vector<std::int32_t> indices = {0, 1, 2, 3, 4, 5, 5, 4, 3};
  IfcGeometryBuilder builder(vertices, indices);
  builder.AddFace(0, 6);
  builder.AddFace(6, 3);
  const auto geometry = builder.Finish();
  EXPECT_EQ(FacesOf(*geometry), (std::vector<std::vector<std::int32_t>>{{5, 4, 3, 2, 1, 0}, {3, 4, 5}}));
  EXPECT_EQ(CornerColourIndicesOf(*geometry), (std::vector<std::int32_t>{0, 0, 1, 1, 2, 2, 2, 2, 1}));
  // Entry P + k of the corner colours is the colour of position n - 1 - k of the face's list.
  std::size_t before = 0;
  for (const auto& face : FacesOf(*geometry)) {
    for (std::size_t k = 0; k < face.size(); ++k) {
      const auto colour_index = static_cast<std::size_t>(CornerColourIndicesOf(*geometry)[before + k]);
      // face.size() - 1 - k undoes the reversal, finding the vertex whose colour corner k carries.
      const auto vertex = static_cast<std::size_t>(face[face.size() - 1 - k]);
      EXPECT_EQ(geometry->Colours[colour_index], RGBA::FromUInt32(colours[vertex]));
    }
    before += face.size();
  }
  // After the loop, before is the total number of corners, 6 + 3 = 9.
  EXPECT_EQ(before, geometry->CornerColourCount());
}

TEST(GeometryBuilder, ColoursAreDistinctPerItemInOrderOfFirstUse) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> colours;
    std::uint32_t high_bits;
    std::size_t distinct;
  };
  const Case cases[] = {
      {"two faces of one colour share index 0", {kBlue, kBlue, kBlue, kBlue}, 0, 1},
      {"alpha alone tells colours apart", {0x7A7A7AFF, 0x7A7A7A80, 0x7A7A7AFF, 0x7A7A7A80}, 0, 2},
      {"high 32 bits of the slot are ignored", {kGreen, kGreen, kGreen, kGreen}, 0xDEADBEEF, 1},
  };
  for (const Case& c : cases) {
    const auto vertices = VertexBuffer(c.colours, c.high_bits);
    // Face 0 is (0,1,2) and face 1 is (3,2,1), so all four vertices' colours take part. Colours[0]
    // is vertex 0's colour, the first one used.
    const std::vector<std::int32_t> indices = {0, 1, 2, 3, 2, 1};
    IfcGeometryBuilder builder(vertices, indices);
    builder.AddFace(0, 3);
    builder.AddFace(3, 3);
    const auto geometry = builder.Finish();
    EXPECT_EQ(geometry->Colours.size(), c.distinct) << c.what;
    EXPECT_EQ(geometry->Colours[0], RGBA::FromUInt32(c.colours[0])) << c.what;
    // The first corner of the first face names colour index 0 whatever the case. The third case
    // shows that the upper half of the slot plays no part in telling colours apart.
    EXPECT_EQ(CornerColourIndicesOf(*geometry).front(), 0) << c.what;
  }
}

TEST(GeometryBuilder, EmptyFaceAndUnusedVertices) {
  const auto vertices = VertexBuffer({kRed, kGreen, kBlue, 0x12345678});  // vertex 3 is used by no face
  const std::vector<std::int32_t> indices = {2, 1, 0};
  IfcGeometryBuilder builder(vertices, indices);
  builder.AddFace(0, 0);
  builder.AddFace(0, 3);
  // An empty face stays as an empty list and adds no corners. Vertex 3 is still copied, but its
  // colour is listed nowhere. Colours follow first use in engine order 2, 1, 0: blue, green, red.
  const auto geometry = builder.Finish();
  EXPECT_EQ(geometry->Vertices.size(), 4u);
  EXPECT_EQ(FacesOf(*geometry), (std::vector<std::vector<std::int32_t>>{{}, {0, 1, 2}}));
  EXPECT_EQ(geometry->CornerColourCount(), 3u);
  EXPECT_EQ(geometry->Colours, (std::vector<RGBA>{RGBA::FromUInt32(kBlue), RGBA::FromUInt32(kGreen),
                                                  RGBA::FromUInt32(kRed)}));
}

TEST(GeometryBuilder, NoFacesGivesVerticesOnly) {
  const auto vertices = VertexBuffer({kRed});
  const std::vector<std::int32_t> indices = {0};
  // Without AddFace the index buffer is never turned into faces, so only vertices come out, with
  // no colours.
  const auto geometry = IfcGeometryBuilder(vertices, indices).Finish();
  EXPECT_EQ(geometry->Vertices.size(), 1u);
  EXPECT_EQ(geometry->FaceCount(), 0u);
  EXPECT_TRUE(geometry->Colours.empty());
  EXPECT_EQ(geometry->CornerColourCount(), 0u);
}

TEST(GeometryBuilder, EngineResultsOutsideTheBuffersAreErrors) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> indices;
    std::int64_t start;
    std::int64_t count;
  };
  // Each case must throw. Start 1 with count 3 ends past the three indices. Start 4 lies past them
  // even with count 0. 2 + INT64_MAX overflows. Vertex 3 is past the three vertices, and -1 is
  // negative.
  const Case cases[] = {
      {"face reaches past the index buffer", {0, 1, 2}, 1, 3},
      {"face starts past the index buffer", {0, 1, 2}, 4, 0},
      {"negative start", {0, 1, 2}, -1, 3},
      {"negative count", {0, 1, 2}, 0, -3},
      {"start + count overflows", {0, 1, 2}, 2, INT64_MAX},
      {"vertex number past the vertices", {0, 1, 3}, 0, 3},
      {"negative vertex number", {0, -1, 2}, 0, 3},
  };
  for (const Case& c : cases) {
    const auto vertices = VertexBuffer({kRed, kGreen, kBlue});
    IfcGeometryBuilder builder(vertices, c.indices);
    // The error is raised by AddFace itself, before Finish is reached. Each case uses a fresh
    // buffer and builder.
    EXPECT_THROW(builder.AddFace(c.start, c.count), IndexOutOfRangeError) << c.what;
  }
}

}  // namespace
