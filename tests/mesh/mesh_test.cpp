// Polygon triangulation on degenerate input, and the output stage's face grouping.
#include <gtest/gtest.h>

#include <cmath>

#include "ifcengine/mesh/mesh_ops.h"
#include "ifcengine/mesh/polygon_triangulation.h"
#include "ifcengine/mesh/render_buffers.h"

namespace ifcengine {
namespace {

// Triangle indices address the loops' points in order followed by extra_points, so the points are
// concatenated the same way here. Each triangle's area is half its 2D cross product and must be
// positive, which makes the sum the covered area.
double triangulatedArea(const std::vector<Loop2>& loops, const PolygonTriangulation& t) {
  std::vector<Point2> all;
  for (const Loop2& l : loops) all.insert(all.end(), l.begin(), l.end());
  all.insert(all.end(), t.extra_points.begin(), t.extra_points.end());
  double area = 0.0;
  for (const auto& tri : t.triangles) {
    const Point2 a = all[tri[0]], b = all[tri[1]], c = all[tri[2]];
    const double s = ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
    EXPECT_GT(s, 0.0) << "triangles are counter-clockwise";
    area += s;
  }
  return area;
}

struct TriangulationCase {
  const char* name;  // what makes it hard
  std::vector<Loop2> loops;
  double area;
};

TEST(PolygonTriangulation, SurvivesDegenerateInput) {
  const Loop2 square{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  // The expected areas work out as follows. The corner hole (0,0),(1,1),(1,0) removes 0.5, and two
  // unit holes remove 2. The island puts a unit square inside a 3 x 3 hole, giving 16 - 9 + 1 = 8.
  // The bow tie is two triangles of area 1 each. The NaN loop keeps 0.5, the triangle of its three
  // finite points.
  const TriangulationCase table[] = {
      {"plain square", {square}, 16},
      {"clockwise outer loop", {{{0, 0}, {0, 4}, {4, 4}, {4, 0}}}, 16},
      {"repeated points and closing point repeated", {{{0, 0}, {0, 0}, {4, 0}, {4, 4}, {4, 4}, {0, 4}, {0, 0}}}, 16},
      {"collinear run along one side", {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 4}, {0, 4}}}, 16},
      {"hole", {square, {{1, 1}, {1, 2}, {2, 2}, {2, 1}}}, 15},
      {"hole touching the outer loop at a corner", {square, {{0, 0}, {1, 1}, {1, 0}}}, 15.5},
      {"two holes touching each other", {square, {{1, 1}, {2, 1}, {2, 2}, {1, 2}}, {{2, 2}, {3, 2}, {3, 3}, {2, 3}}}, 14},
      {"island inside a hole", {square, {{0.5, 0.5}, {3.5, 0.5}, {3.5, 3.5}, {0.5, 3.5}}, {{1, 1}, {2, 1}, {2, 2}, {1, 2}}}, 16 - 9 + 1},
      {"zero-area loop", {{{0, 0}, {1, 0}, {2, 0}}}, 0},
      {"self-intersecting bow tie", {{{0, 0}, {2, 2}, {2, 0}, {0, 2}}}, 2},
      {"empty", {}, 0},
      {"not a number", {{{0, 0}, {NAN, 1}, {1, 1}, {0, 1}}}, 0.5},
  };
  for (const TriangulationCase& c : table) {
    SCOPED_TRACE(c.name);
    const PolygonTriangulation t = triangulatePolygon(c.loops);
    EXPECT_NEAR(triangulatedArea(c.loops, t), c.area, 1e-9);
  }
}

TEST(RenderBuffers, FacesAreContiguousAndOwnTheirVertices) {
  Mesh mesh;
  // Two faces sharing vertices 1 and 2, triangles interleaved in the input.
  mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
  mesh.faces = {{}, {0x11223344u, true}};
  // The triangles are (0,1,2) for face 0, (1,3,2) for face 1, and (0,0,1) for face 0, which has no
  // area.
  mesh.indices = {0, 1, 2, 1, 3, 2, 0, 0, 1};
  mesh.triangle_face = {0, 1, 0};
  const RenderBuffers out = makeRenderBuffers(mesh);
  ASSERT_EQ(out.faces.size(), 2u);
  EXPECT_EQ(out.faces[0].first_index, 0u);
  EXPECT_EQ(out.faces[0].index_count, 3u);  // the degenerate triangle is dropped
  EXPECT_EQ(out.faces[1].first_index, 3u);
  // Each face owns its vertices, so the shared vertices 1 and 2 are written once per face, giving
  // 3 + 3 = 6.
  EXPECT_EQ(out.vertices.size(), 6u);
  // The triangle (0,0,0), (1,0,0), (0,1,0) winds counter-clockwise about +z, so its normal is +z.
  EXPECT_NEAR(out.vertices[0].normal.z, 1.0, 1e-12);
  EXPECT_FALSE(out.vertices[0].has_color);
  EXPECT_EQ(out.vertices[3].color, 0x11223344u);
}

TEST(MeshOps, MirroringTransformKeepsOutwardOrientation) {
  Mesh mesh;
  const std::uint32_t f = addFace(mesh);
  // Tetrahedron, outward.
  for (Vec3 p : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}) addVertex(mesh, p);
  addTriangle(mesh, f, 0, 2, 1);
  addTriangle(mesh, f, 0, 1, 3);
  addTriangle(mesh, f, 0, 3, 2);
  addTriangle(mesh, f, 1, 2, 3);
  ASSERT_NEAR(signedVolume(mesh), 1.0 / 6, 1e-12);
  Transform mirror;
  // Scaling x by -2 gives a determinant of -2, which doubles the volume and would turn the winding
  // inward. Expecting a positive 2/6 checks that the triangles still face outward after the
  // mirror.
  mirror.x = {-2, 0, 0};
  transformMesh(mesh, mirror);
  EXPECT_NEAR(signedVolume(mesh), 2.0 / 6, 1e-12);
  EXPECT_TRUE(isClosed(mesh));
}

}  // namespace
}  // namespace ifcengine
