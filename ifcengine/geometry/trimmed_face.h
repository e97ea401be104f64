#pragma once
// Triangulation of a trimmed surface: the part of a Surface (surfaces.h) inside the boundary
// loops of one face, for IfcAdvancedFace and IfcFaceSurface.
//
// The loops' points are laid into the surface's parameters and triangulated there (constrained
// Delaunay), with grid points inside the face where the surface curves, then mapped back. Loop
// points keep their 3D positions and vertex numbers, so faces that share an edge share its
// points and the shell stays closed. Periodic directions (cylinder seams) are unwrapped: a loop
// that winds once around is joined to a second one by a seam, or to a pole or edge of the
// domain (a sphere's cap, a cone's apex).
//
// Chord rule: grid lines from Surface::lines, refined where a grid cell's middle strays more than
// the chord tolerance from its corners' mean; in the parameter plane used for the triangulation
// the grid cells are unit squares, so triangles span about one cell each.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ifcengine/geometry/build_context.h"
#include "ifcengine/geometry/surfaces.h"
#include "ifcengine/mesh/mesh.h"

namespace ifcengine::geometry {

struct FaceLoop {
  std::vector<std::uint32_t> vertices;  // mesh vertex numbers in loop order, the first not repeated
  bool outer = false;                   // the face's declared outer bound
};

// Adds the triangles of `face` to `mesh`: the part of `surface` within `loops` (holes and
// islands by nesting), facing along S_u x S_v when same_sense, else against it. Loop vertices must
// be in mesh.vertices already; grid and seam points are appended. `grid_budget` bounds the grid
// points this face may add and is reduced by what it adds (a face past the budget gets none).
// Returns false, adding nothing, when the loops wind around the surface in a way not handled
// (around both directions of a torus, more than twice, or once with no pole or edge to close at).
bool addTrimmedFace(const BuildContext& ctx, const Surface& surface, const std::vector<FaceLoop>& loops,
                    bool same_sense, Mesh& mesh, std::uint32_t face, std::size_t& grid_budget);

// How far the loops' points lie from `surface` (the largest distance to their projections, over
// a sample of them): which of a swept surface's readings fits.
double loopResidual(const Surface& surface, const std::vector<FaceLoop>& loops, const Mesh& mesh);

}  // namespace ifcengine::geometry
