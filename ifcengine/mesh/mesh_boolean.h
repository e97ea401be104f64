#pragma once
// Booleans of closed triangle meshes (difference, union, intersection) and the subtraction of a
// product's openings in one batch.
//
// Results keep conceptual faces: a face cut by the operation stays one face; faces of a subtracted
// operand become faces of their own with the colour of the first operand. An operation whose operand
// is open, self-intersecting or not bounding a volume (after cheap repairs: welding, orienting), or
// that exceeds the size bounds, is refused; the result is then the first operand uncut.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "ifcengine/mesh/mesh.h"

namespace ifcengine {

enum class BooleanOperation { kDifference, kUnion, kIntersection };

enum class BooleanOutcome {
  kDone,
  kNothingToDo,         // the operands' boxes do not meet (difference): the first operand as it was
  kOperandOpen,         // an operand has a border (not a closed surface)
  kOperandSelfIntersects,
  kOperandNotVolume,    // closed, but does not bound a volume even after orienting
  kTooLarge,            // over BooleanLimits: skipped so that nothing runs unbounded
  kFailed,              // the corefinement gave up or produced a non-manifold result
};

std::string_view outcomeName(BooleanOutcome outcome);
inline bool refusedOrFailed(BooleanOutcome o) {
  return o != BooleanOutcome::kDone && o != BooleanOutcome::kNothingToDo;
}

struct BooleanLimits {
  // Operands above this many triangles (together) are not corefined.
  std::size_t max_triangles = 200'000;
  // Bound on the corefinement's internal work units (faces retriangulated, edge-face intersections);
  // tuned so that a 100-opening wall (~4,000 units) is far below it.
  std::size_t max_work = 2'000'000;
};

struct BooleanResult {
  Mesh mesh;
  BooleanOutcome outcome = BooleanOutcome::kDone;
  // Work the operation spent, in the units of BooleanLimits::max_work: its operands' triangles
  // once they reached the corefinement, plus the corefinement's work units. For callers that bound
  // the work of several operations together.
  std::size_t work = 0;
};

// first OP second. `eps` is the length tolerance (Tolerance::forBox of both operands' box): points
// closer than it are welded before and after the operation, thinner triangles dropped after it.
// Safe on any input mesh; never throws.
BooleanResult computeBoolean(const Mesh& first, const Mesh& second, BooleanOperation operation,
                             double eps, const BooleanLimits& limits = {});

struct OpeningsResult {
  Mesh mesh;
  // Per opening: kDone when it was part of the subtraction, kNothingToDo when it misses the host,
  // otherwise why it was left out (the host is then cut by the other openings only).
  std::vector<BooleanOutcome> per_opening;
  // Outcome of the final subtraction (kNothingToDo when no opening met the host).
  BooleanOutcome outcome = BooleanOutcome::kNothingToDo;
};

// Subtracts all `openings` from `host` in one corefinement: openings whose boxes overlap are united
// first (overlapping operands in one batch make corefinement hang), the rest are taken together as
// one tool. Never throws.
OpeningsResult subtractOpeningMeshes(const Mesh& host, std::span<const Mesh> openings, double eps,
                                const BooleanLimits& limits = {});

// Whether `mesh` may be an operand of computeBoolean as it is (after its cheap repairs: welding
// within `eps`, orienting): kDone, or why it is refused. Never throws.
BooleanOutcome solidOutcome(const Mesh& mesh, double eps);

}  // namespace ifcengine
