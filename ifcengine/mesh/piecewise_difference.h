#pragma once
// The difference of operands that are not one sound solid each: a body of several items that
// touch or overlap (two extrusions back to back, which one mesh would join along a shared face into
// a non-manifold operand), a tool whose shell holds two interpenetrating solids, a host that is open.
// The caller hands over the pieces (representation items split into connected parts); each host
// piece is cut on its own, by the tool pieces together where the corefinement takes them together,
// else one after the other.
//
// A host piece that is not a sound solid even after welding its gaps (within a few tolerances) is
// treated as a surface: what lies inside each closed convex tool piece is dropped (open_cut.h),
// with no cap, since there is no inside to close.

#include <cstddef>
#include <span>
#include <vector>

#include "ifcengine/mesh/mesh.h"
#include "ifcengine/mesh/mesh_boolean.h"

namespace ifcengine {

struct PiecewiseResult {
  Mesh mesh;  // the cut host pieces, appended in order
  // Per tool piece: kDone when it cut some host piece, kNothingToDo when it met none, otherwise
  // why it was left out of some host piece (it may have cut others).
  std::vector<BooleanOutcome> per_tool;
  std::size_t work = 0;  // corefinement work spent, in BooleanLimits::max_work units
};

// The union of `hosts` minus the union of `tools`. `eps` is the length tolerance of the operation.
// Safe on any input; never throws except std::bad_alloc.
PiecewiseResult subtractPieces(std::span<const Mesh> hosts, std::span<const Mesh> tools, double eps,
                               const BooleanLimits& limits = {});

}  // namespace ifcengine
