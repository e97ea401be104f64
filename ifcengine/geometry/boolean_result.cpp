// IFC IfcBooleanResult and IfcBooleanClippingResult: DIFFERENCE, UNION and INTERSECTION of two
// operands (solids, CSG primitives, face sets and surface models treated as solids where they are
// closed, boolean results nested to any depth, half-space solids as the second operand).
// A refused or failed operation keeps the first operand uncut and is recorded; the build goes on.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "ifcengine/geometry/boolean_hooks.h"
#include "ifcengine/geometry/boolean_support.h"
#include "ifcengine/mesh/convex_cut.h"
#include "ifcengine/mesh/mesh_ops.h"
#include "ifcengine/mesh/mesh_tools.h"
#include "ifcengine/mesh/piecewise_difference.h"

namespace ifcengine::geometry {
namespace {

// Nesting bound: deeper trees (or a cycle of references in a broken file) are malformed input.
constexpr int kMaxNesting = 256;
thread_local int t_nesting = 0;

struct NestingGuard {
  NestingGuard() {
    if (++t_nesting > kMaxNesting) {
      --t_nesting;
      throw BuildError{"boolean result nested too deep (or cyclic)"};
    }
  }
  ~NestingGuard() { --t_nesting; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

BooleanOperation readOperator(BuildContext& ctx, InstanceRef item) {
  const std::string op = upperCase(ctx.attr(item, "Operator").text);
  if (op == "DIFFERENCE") return BooleanOperation::kDifference;
  if (op == "UNION") return BooleanOperation::kUnion;
  if (op == "INTERSECTION") return BooleanOperation::kIntersection;
  throw BuildError{"boolean result without a known operator"};
}

// A difference refused for an unsound operand is tried again with the operands split into their
// connected parts (a tool shell of two interpenetrating solids cuts as the two solids), a host that
// is no sound solid cut as a surface (piecewise_difference.h). Kept only when some part cut.
void retryByPieces(BuildContext& ctx, const Mesh& first, const Mesh& second, double eps, BooleanResult& result) {
  if (!refusedOrFailed(result.outcome) || result.outcome == BooleanOutcome::kTooLarge) return;
  const std::vector<Mesh> tools = splitComponents(second, eps);
  PiecewiseResult pieces = subtractPieces(splitComponents(first, eps), tools, eps, treeLimits(ctx));
  chargeBoolean(ctx, BooleanResult{Mesh{}, BooleanOutcome::kDone, pieces.work});
  if (std::none_of(pieces.per_tool.begin(), pieces.per_tool.end(), [](BooleanOutcome o) { return o == BooleanOutcome::kDone; }))
    return;
  BooleanOutcome outcome = BooleanOutcome::kDone;
  for (BooleanOutcome o : pieces.per_tool)
    if (refusedOrFailed(o)) outcome = refusedOrFailed(outcome) ? std::max(outcome, o) : o;
  result = BooleanResult{std::move(pieces.mesh), outcome, result.work + pieces.work};
}

// A union refused for an unsound operand (or a failed corefinement) is both operands together:
// their surfaces overlap inside, where nothing shows, and a later difference that takes the result
// as its tool splits it into its parts again. Keeping the first operand alone would lose the second.
void uniteByAppending(const Mesh& first, const Mesh& second, BooleanResult& result) {
  if (!refusedOrFailed(result.outcome) || result.outcome == BooleanOutcome::kTooLarge) return;
  result.mesh = first;
  appendMesh(result.mesh, second);
  result.outcome = BooleanOutcome::kDone;
}

Mesh buildBooleanResult(BuildContext& ctx, InstanceRef item) {
  NestingGuard guard;
  if (t_nesting == 1) startBooleanTree(ctx);
  const BooleanOperation operation = readOperator(ctx, item);
  InstanceRef first_ref = ctx.ref(item, "FirstOperand");
  InstanceRef second_ref = ctx.ref(item, "SecondOperand");
  if (!first_ref || !second_ref) throw BuildError{"boolean result without two operands"};
  if (isHalfSpace(ctx, first_ref)) {
    // An unbounded first operand: only an intersection has a bounded result.
    if (operation != BooleanOperation::kIntersection || isHalfSpace(ctx, second_ref))
      throw BuildError{"boolean result of an unbounded half-space"};
    std::swap(first_ref, second_ref);
  }
  const Mesh first = ctx.buildItem(first_ref);
  if (first.empty() && operation != BooleanOperation::kUnion) return {};
  BooleanResult result;
  if (isHalfSpace(ctx, second_ref)) {
    if (first.empty()) return {};
    result = applyHalfSpace(ctx, first, second_ref, operation);
  } else {
    const Mesh second = ctx.buildItem(second_ref);
    const double eps = booleanTolerance(first, second);
    if (operation == BooleanOperation::kUnion && !boxesOverlap(boundingBox(first), boundingBox(second), eps)) {
      Mesh both = first;  // apart from each other: the union is both, no corefinement needed
      appendMesh(both, second);
      return both;
    }
    {
      ScopedBooleanTimer timer(BooleanKind::kConvexClip);
      if (auto fast = cutByConvexTool(first, second, operation, eps)) {
        recordBoolean(ctx, item, fast->outcome);
        return std::move(fast->mesh);
      }
    }
    ScopedBooleanTimer timer(operation == BooleanOperation::kDifference ? BooleanKind::kDifference
                             : operation == BooleanOperation::kUnion    ? BooleanKind::kUnion
                                                                        : BooleanKind::kIntersection);
    result = computeBoolean(first, second, operation, eps, treeLimits(ctx));
    chargeBoolean(ctx, result);
    if (operation == BooleanOperation::kDifference) retryByPieces(ctx, first, second, eps, result);
    if (operation == BooleanOperation::kUnion) uniteByAppending(first, second, result);
  }
  recordBoolean(ctx, item, result.outcome);
  return std::move(result.mesh);
}

}  // namespace

void registerBooleanBuilders(BuilderTable& table) {
  table["IFCBOOLEANRESULT"] = buildBooleanResult;
  table["IFCBOOLEANCLIPPINGRESULT"] = buildBooleanResult;
}

}  // namespace ifcengine::geometry
