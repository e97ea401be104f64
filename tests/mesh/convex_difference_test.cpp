/*
 * Checks subtractConvexTools, which subtracts tool meshes from a host and returns no mesh when it
 * declines. checkCase builds the face table the call takes and compares whether a mesh came back
 * against the case. For a returned mesh it checks the volume, emptiness when the volume is zero,
 * closedness, the absence of degenerate triangles, faces that are contiguous and own their
 * vertices, the face count, and that no tool colour survives. The same cases run again after a
 * rotation about z and a move far from the origin, using a tolerance from the combined bounding
 * box. A non-convex host must be declined.
 */
#include "ifcengine/mesh/convex_difference.h"

#include <gtest/gtest.h>

#include <string>

#include "mesh_fixtures.h"

namespace ifcengine {
namespace {

using testing::box;
using testing::kBlue;

struct DifferenceCase {
  std::string name;  // what makes the case hard
  std::vector<Mesh> tools;
  bool fast;      // the fast path applies
  double volume;  // of the result, when fast
  int faces;      // of the result, when fast; -1: not checked
};

// The host is a wall 0..10 along x, 0..1 thick along y, 0..3 high (volume 30) with faces coloured
// 1..6; tools are blue.
Mesh wall() { return box({0, 0, 0}, {10, 1, 3}, {1, 2, 3, 4, 5, 6}); }
// Tool faces are all kBlue, so any result face that kept a tool's own colour is caught at the end
// of checkCase.
Mesh tool(Vec3 lo, Vec3 hi) { return box(lo, hi, std::vector<std::uint32_t>(6, kBlue)); }

std::vector<DifferenceCase> differenceCases() {
  // The window removes 2 x 1 x 1 from the wall's 30, leaving 28, and adds four faces lining the
  // hole. The door rests on the bottom face, so only three lining faces appear. The end cut
  // replaces the wall's end face with one tool face, giving 5 + 1.
  return {
      {"window: through the wall, clear of its edges", {tool({2, -1, 1}, {4, 2, 2})}, true, 28, 6 + 4},
      {"door: flush with the wall's bottom face", {tool({5, -1, 0}, {6, 2, 2})}, true, 28, 6 + 3},
      {"as thick as the wall, flush with both sides", {tool({2, 0, 1}, {4, 1, 2})}, true, 28, 6 + 4},
      {"notch along an edge: two planes cut", {tool({8, 0.5, -1}, {11, 2, 4})}, true, 27, 6 + 2},
      {"end cut: the tool holds the wall's end face", {tool({9, -1, -1}, {11, 2, 4})}, true, 27, 5 + 1},
      {"corner block: three planes cut", {tool({9, 0.5, 2}, {11, 2, 4})}, true, 29.5, 6 + 3},
      {"cavity: the tool lies inside the wall", {tool({1, 0.25, 1}, {2, 0.75, 2})}, true, 29.5, 6 + 6},
      {"tool touches the back face from outside", {tool({2, 1, 1}, {4, 2, 2})}, true, 30, 6},
      {"tool swallows the wall", {tool({-1, -1, -1}, {11, 2, 4})}, true, 0, 0},
      {"two windows", {tool({2, -1, 1}, {4, 2, 2}), tool({6, -1, 1}, {7, 2, 2})}, true, 27, 6 + 8},
      {"overlapping tools take the general path", {tool({2, -1, 1}, {4, 2, 2}), tool({3, -1, 1}, {5, 2, 2})}, false, 0,
       -1},
      {"non-convex tool takes the general path", {testing::transformed(testing::tube(0.5, 0.3, 3, 8), {1, 0, 0}, {0, 0, 1}, {5, 2, 1.5})},
       false, 0, -1},
  };
}

// Returns the host's faces followed by one slot per tool face, and appends to bases the index
// where each tool's slots begin. For the 6-face wall and two box tools, bases receives 6 and 12
// and the table has 18 entries. It reads host.faces[0], so the host needs at least one face.
std::vector<MeshFace> tableFor(const Mesh& host, const std::vector<Mesh>& tools, std::vector<std::uint32_t>& bases) {
  std::vector<MeshFace> table = host.faces;
  for (const Mesh& t : tools) {
    bases.push_back(static_cast<std::uint32_t>(table.size()));
    table.insert(table.end(), t.faces.size(), host.faces[0]);  // faces inside a tool take the host's colour
  }
  return table;
}

void checkCase(const DifferenceCase& c, const Mesh& host, const std::vector<Mesh>& tools, double eps) {
  std::vector<std::uint32_t> bases;
  const std::vector<MeshFace> table = tableFor(host, tools, bases);
  std::vector<const Mesh*> pointers;
  for (const Mesh& t : tools) pointers.push_back(&t);
  const std::optional<Mesh> r = subtractConvexTools(host, pointers, bases, table, eps);
  ASSERT_EQ(r.has_value(), c.fast);
  if (!r) return;
  // The tolerance scales 1e-9 by the wall's volume of 30.
  EXPECT_NEAR(testing::volumeOf(*r), c.volume, 1e-9 * 30);
  if (c.volume == 0) {
    EXPECT_TRUE(r->empty());
    return;
  }
  EXPECT_TRUE(testing::isClosed(*r, eps));
  EXPECT_EQ(testing::degenerateTriangles(*r, eps), 0u);
  EXPECT_TRUE(testing::facesContiguousAndSeparate(*r));
  if (c.faces >= 0) {
    EXPECT_EQ(r->faces.size(), static_cast<std::size_t>(c.faces));
  }
  for (const MeshFace& f : r->faces) EXPECT_NE(f.color, kBlue);
}

TEST(ConvexDifference, CasesKeepInvariants) {
  for (const DifferenceCase& c : differenceCases()) {
    SCOPED_TRACE(c.name);
    checkCase(c, wall(), c.tools, 1e-9);
  }
}

TEST(ConvexDifference, RigidPlacementFarFromOriginGivesTheSameResult) {
  const Vec3 ax = normalized({0.6, 0.8, 0}), ay = normalized({-0.8, 0.6, 0.0}), origin{150000.0, -230000.0, 12.5};
  for (const DifferenceCase& c : differenceCases()) {
    SCOPED_TRACE(c.name);
    std::vector<Mesh> tools;
    for (const Mesh& t : c.tools) tools.push_back(testing::transformed(t, ax, ay, origin));
    const Mesh host = testing::transformed(wall(), ax, ay, origin);
    Box3 b = boundingBox(host);
    for (const Mesh& t : tools) addBox(b, boundingBox(t));
    checkCase(c, host, tools, Tolerance::forBox(b).length);
  }
}

TEST(ConvexDifference, NonConvexHostTakesTheGeneralPath) {
  const Mesh host = testing::tube(2, 1, 1, 8);
  const Mesh cut = tool({-3, -0.5, -1}, {3, 0.5, 2});
  const Mesh* pointer = &cut;
  const std::uint32_t base = static_cast<std::uint32_t>(host.faces.size());
  std::vector<MeshFace> table = host.faces;
  table.insert(table.end(), cut.faces.size(), host.faces[0]);
  // Each std::span wraps a single pointer or a single base, which passes a batch of one tool.
  EXPECT_FALSE(subtractConvexTools(host, std::span(&pointer, 1), std::span(&base, 1), table, 1e-9).has_value());
}

}  // namespace
}  // namespace ifcengine
