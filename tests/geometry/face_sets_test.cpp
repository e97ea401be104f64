// Indexed face sets coloured by an IfcIndexedColourMap: every triangle's corners carry its
// face's colour, faces of different colours never merge (so their vertices are split where they
// meet), and what the map leaves out keeps the item's style colour. Checked on the render buffers
// that the entry points copy, and on the real sample model.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "ifcengine/access/model.h"
#include "ifcengine/geometry/access_view.h"
#include "ifcengine/geometry/product_shape.h"
#include "ifcengine/mesh/mesh_ops.h"
#include "ifcengine/mesh/render_buffers.h"
#include "ifcengine/schema/schema.h"
#include "tests/geometry/fake_model.h"

namespace ifcengine::geometry {
namespace {

using namespace testing;

// Colours are packed as 0xRRGGBBAA, as the opacity test shows by replacing the low byte with an
// alpha; these three are entries 1, 2 and 3 of the list that colourMap always builds.
constexpr std::uint32_t kRed = 0xFF0000FFu, kGreen = 0x00FF00FFu, kBlue = 0x0000FFFFu;
// The colour that styleItem sets: 128/255 in each channel packs to 0x80 in the red, green and blue
// bytes, with alpha 0xFF.
constexpr std::uint32_t kStyle = 0x808080FFu;

// Turns each point into a three-number list and wraps them all in one outer list, the nested shape
// that CoordList takes.
Value coordList(const std::vector<Vec3>& pts) {
  std::vector<Value> out;
  for (Vec3 p : pts) out.push_back(nums({p.x, p.y, p.z}));
  return list(out);
}
// The eight corners of the unit cube; the triangle and quad tables index them from 1, so corner 1
// is the origin and corner 7 is (1,1,1).
const std::vector<Vec3> kUnitCube = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
// Two triangles per side: bottom, top, front, right, back, left.
const int kCubeTriangles[12][3] = {{1, 3, 2}, {1, 4, 3}, {5, 6, 7}, {5, 7, 8}, {1, 2, 6}, {1, 6, 5},
                                   {2, 3, 7}, {2, 7, 6}, {3, 4, 8}, {3, 8, 7}, {4, 1, 5}, {4, 5, 8}};

// Builds a closed triangulated cube whose twelve triangles keep the order of kCubeTriangles, so
// position i of a colour index list belongs to triangle i.
InstanceRef triangulatedCube(FakeModel& m) {
  const InstanceRef pts = m.add("IfcCartesianPointList3D", {{"CoordList", coordList(kUnitCube)}});
  std::vector<Value> idx;
  for (auto& t : kCubeTriangles) idx.push_back(ints({t[0], t[1], t[2]}));
  return m.add("IfcTriangulatedFaceSet", {{"Coordinates", ref(pts)}, {"CoordIndex", list(idx)}, {"Closed", logical(true)}});
}

// The cube as six quads.
InstanceRef polygonalCube(FakeModel& m) {
  // Uses the same coordinate list as the triangulated cube; here each face is its own
  // IfcIndexedPolygonalFace instance referenced from Faces.
  const InstanceRef pts = m.add("IfcCartesianPointList3D", {{"CoordList", coordList(kUnitCube)}});
  const std::int64_t quads[6][4] = {{1, 4, 3, 2}, {5, 6, 7, 8}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 4, 8, 7}, {4, 1, 5, 8}};
  std::vector<Value> faces;
  for (auto& q : quads) faces.push_back(ref(m.add("IfcIndexedPolygonalFace", {{"CoordIndex", ints({q[0], q[1], q[2], q[3]})}})));
  return m.add("IfcPolygonalFaceSet", {{"Coordinates", ref(pts)}, {"Faces", list(faces)}, {"Closed", logical(true)}});
}

// The colour list is always red, green, blue, so indices 1, 2 and 3 give kRed, kGreen and kBlue
// and any other index lies outside it; an empty opacity Value leaves Opacity unset.
void colourMap(FakeModel& m, InstanceRef set, std::vector<std::int64_t> index, Value opacity = {}) {
  const InstanceRef colours =
      m.add("IfcColourRgbList", {{"ColourList", list({nums({1, 0, 0}), nums({0, 1, 0}), nums({0, 0, 1})})}});
  std::vector<Value> idx;
  for (std::int64_t i : index) idx.push_back(integer(i));
  m.add("IfcIndexedColourMap", {{"MappedTo", ref(set)}, {"Opacity", opacity}, {"Colours", ref(colours)},
                                {"ColourIndex", list(idx)}});
}

// Gives the item a grey surface style, which is what triangles without a usable map colour are
// expected to show as kStyle.
void styleItem(FakeModel& m, InstanceRef item) {
  const InstanceRef rgb = m.add("IfcColourRgb", {{"Red", num(128 / 255.0)}, {"Green", num(128 / 255.0)}, {"Blue", num(128 / 255.0)}});
  const InstanceRef shading = m.add("IfcSurfaceStyleShading", {{"SurfaceColour", ref(rgb)}});
  const InstanceRef style = m.add("IfcSurfaceStyle", {{"Styles", refs({shading})}});
  m.add("IfcStyledItem", {{"Item", ref(item)}, {"Styles", refs({style})}});
}

// Per render face: its colour (0 when it has none) and its triangle count; and the check that
// every vertex of a face carries the face's colour and belongs to that face alone.
std::vector<std::pair<std::uint32_t, int>> renderFaces(const Mesh& mesh) {
  // Checks the buffers that the entry points copy rather than the mesh, so the colour split is
  // tested where it is consumed.
  const RenderBuffers b = makeRenderBuffers(mesh);
  std::vector<std::pair<std::uint32_t, int>> out;
  // owner[v] is the face that first claimed vertex v, or -1; a second face reaching the same
  // vertex fails, which is how vertices merged across colours show up.
  std::vector<int> owner(b.vertices.size(), -1);
  for (std::size_t f = 0; f < b.faces.size(); ++f) {
    const std::uint32_t first = b.indices[b.faces[f].first_index];
    // A face's colour is read from its first vertex, and every other vertex of the face is then
    // compared with it.
    const std::uint32_t colour = b.vertices[first].has_color ? b.vertices[first].color : 0;
    for (std::uint32_t k = 0; k < b.faces[f].index_count; ++k) {
      const std::uint32_t v = b.indices[b.faces[f].first_index + k];
      EXPECT_EQ(b.vertices[v].has_color ? b.vertices[v].color : 0, colour);
      EXPECT_TRUE(owner[v] == -1 || owner[v] == static_cast<int>(f));
      owner[v] = static_cast<int>(f);
    }
    // index_count / 3 turns indices into triangles, so a side made of two triangles has six
    // indices.
    out.emplace_back(colour, static_cast<int>(b.faces[f].index_count / 3));
  }
  return out;
}

using Faces = std::vector<std::pair<std::uint32_t, int>>;

TEST(ColourMap, EachTriangleTakesItsColourAndDifferentColoursDoNotMerge) {
  // Each index list has one colour position per triangle in kCubeTriangles order, and faces lists
  // (colour, triangle count) in buffer order; in the second case the bottom's two triangles get
  // red and green, so the bottom becomes two one-triangle faces and the ten blue triangles form
  // five sides.
  const struct {
    const char* name;
    std::vector<std::int64_t> index;
    Faces faces;
  } table[] = {
      {"one colour per side: six faces as without a map",
       {1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 3, 3},
       {{kRed, 2}, {kGreen, 2}, {kBlue, 2}, {kRed, 2}, {kGreen, 2}, {kBlue, 2}}},
      {"the two triangles of the bottom differ: it splits in two",
       {1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
       {{kRed, 1}, {kGreen, 1}, {kBlue, 2}, {kBlue, 2}, {kBlue, 2}, {kBlue, 2}, {kBlue, 2}}},
      {"index list shorter than the triangles: the rest keep the style colour",
       {2, 2},
       {{kGreen, 2}, {kStyle, 2}, {kStyle, 2}, {kStyle, 2}, {kStyle, 2}, {kStyle, 2}}},
      {"indices outside the colour list (0, 4) keep the style colour",
       {0, 0, 4, 4, 1, 1, 1, 1, 1, 1, 1, 1},
       {{kStyle, 2}, {kStyle, 2}, {kRed, 2}, {kRed, 2}, {kRed, 2}, {kRed, 2}}},
  };
  // Each case builds a fresh fixture, so no colour map or style from an earlier case can be found
  // by the inverse lookups.
  for (const auto& k : table) {
    SCOPED_TRACE(k.name);
    Fixture f;
    const InstanceRef cube = triangulatedCube(f.model);
    colourMap(f.model, cube, k.index);
    styleItem(f.model, cube);
    BuildContext ctx = f.context();
    const Mesh mesh = ctx.buildItem(cube);
    // Splitting vertices by colour must neither open the cube nor change its volume: a closed unit
    // cube with outward faces has signed volume 1.
    EXPECT_TRUE(isClosed(mesh));
    EXPECT_NEAR(signedVolume(mesh), 1.0, 1e-12);
    EXPECT_EQ(renderFaces(mesh), k.faces);
  }
}

// This cube has no styled item, and the colours 3,1,1,2,2,2 go one per quad, with each quad giving
// two triangles.
TEST(ColourMap, PolygonalFacesAndOpacity) {
  const struct {
    const char* name;
    Value opacity;
    std::uint32_t alpha;
  } table[] = {
      {"no opacity: opaque", {}, 0xFF},
      {"opacity 0.4", num(0.4), 0x66},
  };
  for (const auto& k : table) {
    SCOPED_TRACE(k.name);
    Fixture f;
    const InstanceRef cube = polygonalCube(f.model);
    colourMap(f.model, cube, {3, 1, 1, 2, 2, 2}, k.opacity);
    BuildContext ctx = f.context();
    const Mesh mesh = ctx.buildItem(cube);
    // Opacity replaces the alpha byte: 0.4 × 255 = 102 = 0x66, and with no opacity the colours
    // stay opaque at 0xFF.
    const Faces want{{(kBlue & ~0xFFu) | k.alpha, 2}, {(kRed & ~0xFFu) | k.alpha, 2}, {(kRed & ~0xFFu) | k.alpha, 2},
                     {(kGreen & ~0xFFu) | k.alpha, 2}, {(kGreen & ~0xFFu) | k.alpha, 2}, {(kGreen & ~0xFFu) | k.alpha, 2}};
    EXPECT_EQ(renderFaces(mesh), want);
  }
}

TEST(ColourMap, RealSampleColoursEachTriangle) {
  // The sample's map gives its twelve triangles the colours 1,1,2,2,3,3,1,1,1,1,1,1 of red,
  // green (0.502) and yellow.
  auto s = schema::loadSchema(IFC2VEXL_BIN_DIR "/ifcengine/schemas/IFC4_ADD2.exp");
  ASSERT_TRUE(s);
  auto model = access::Model::open(IFC2VEXL_SHARED_DIR "/ifc/osbim_GeometryGym_tessellation-with-individual-colors_IFC4.ifc", s);
  ASSERT_TRUE(model);
  AccessModelView view(*model);
  Diagnostics diagnostics;
  MappedShapeCache mapped;
  BuildContext ctx(view, GeometrySettings{}, diagnostics, mapped);
  const std::vector<InstanceRef> sets = view.instancesOf("IfcTriangulatedFaceSet");
  ASSERT_EQ(sets.size(), 1u);
  const Mesh mesh = ctx.buildItem(sets[0]);
  std::map<std::uint32_t, int> triangles;
  // Counts are summed per colour, so the check holds however many faces each colour is split into
  // and in whatever order they come.
  for (const auto& [colour, count] : renderFaces(mesh)) triangles[colour] += count;
  // The green of 0.502 × 255 ≈ 128 packs to 0x80 in the green byte.
  EXPECT_EQ(triangles, (std::map<std::uint32_t, int>{{0xFF0000FFu, 8}, {0x008000FFu, 2}, {0xFFFF00FFu, 2}}));
}

}  // namespace
}  // namespace ifcengine::geometry
