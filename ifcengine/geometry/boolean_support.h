#pragma once
// Shared by the boolean builders and the opening cut: the tolerance of an operation, the record of
// refused or failed operations, and the half-space solids (IFC IfcHalfSpaceSolid,
// IfcBoxedHalfSpace, IfcPolygonalBoundedHalfSpace), which are applied to a solid rather than built.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "ifcengine/geometry/build_context.h"
#include "ifcengine/mesh/mesh.h"
#include "ifcengine/mesh/mesh_boolean.h"

namespace ifcengine::geometry {

// The length tolerance of an operation on a and b: the larger of theirs and of the relative
// tolerance of their joint box.
double booleanTolerance(const Mesh& a, const Mesh& b);

// Records an operation that failed or was refused (the uncut operand was kept) against the entity
// and the product being built. Does nothing for kDone and kNothingToDo.
void recordBoolean(BuildContext& ctx, InstanceRef item, BooleanOutcome outcome);

bool isHalfSpace(BuildContext& ctx, InstanceRef item);

// Bound on the work of one tree of boolean results (an outermost IfcBooleanResult with all the
// results and half-spaces nested in it), in BooleanResult::work units. Each corefinement stays
// within BooleanLimits, but a chain of them, each result the next one's operand, need not: once
// the tree's work is spent, its remaining operations are refused as too large (their first operand
// kept), as a single operation over the bounds is. Real models stay far below it.
inline constexpr std::size_t kBooleanTreeWork = 60'000;

// Starts the budget of a tree of boolean results.
inline void startBooleanTree(BuildContext& ctx) { ctx.booleanWorkLeft() = kBooleanTreeWork; }

// The bounds of the tree's next operation: the per-operation ones, within the work left.
BooleanLimits treeLimits(BuildContext& ctx);

// Subtracts what an operation of the tree spent from the work left.
void chargeBoolean(BuildContext& ctx, const BooleanResult& result);

// solid OP half_space. DIFFERENCE and INTERSECTION by a plane clip (the polygonally bounded form:
// its boundary prism clipped by the plane, then a general boolean); UNION with an unbounded solid is
// refused. On refusal the result is `solid` with the reason. Throws BuildError on malformed input.
BooleanResult applyHalfSpace(BuildContext& ctx, const Mesh& solid, InstanceRef half_space,
                             BooleanOperation operation);

// Process-wide timings of the boolean kinds, for the benchmark only (nothing reads them back into a
// result). Relaxed atomics: the worker threads add to them concurrently.
enum class BooleanKind { kPlaneClip, kConvexClip, kBoundedHalfSpace, kDifference, kUnion, kIntersection, kOpenings, kCount };
struct BooleanTiming {
  std::atomic<std::uint64_t> count{0};
  std::atomic<std::uint64_t> nanoseconds{0};
  // Operations by duration, for a median: bucket k counts those of 2^(k/4) to 2^((k+1)/4)
  // microseconds (the first also the shorter ones, the last the longer ones).
  static constexpr int kBuckets = 96;
  std::array<std::atomic<std::uint32_t>, kBuckets> buckets{};
  void add(std::uint64_t ns);
  double medianMs() const;  // the middle bucket's geometric centre; 0 without operations
};
BooleanTiming& booleanTiming(BooleanKind kind);
const char* booleanKindName(BooleanKind kind);
void resetBooleanTimings();

class ScopedBooleanTimer {
 public:
  explicit ScopedBooleanTimer(BooleanKind kind) : timing_(booleanTiming(kind)), start_(std::chrono::steady_clock::now()) {}
  ~ScopedBooleanTimer() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
    timing_.add(static_cast<std::uint64_t>(ns));
  }
  ScopedBooleanTimer(const ScopedBooleanTimer&) = delete;
  ScopedBooleanTimer& operator=(const ScopedBooleanTimer&) = delete;

 private:
  BooleanTiming& timing_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace ifcengine::geometry
