// IFC IfcHalfSpaceSolid, IfcBoxedHalfSpace and IfcPolygonalBoundedHalfSpace as operands of a
// boolean result.
//
// Notation: the material of a half-space lies on the side of its IfcPlane opposite to the plane's
// normal when AgreementFlag is TRUE, on the normal's side when FALSE. A Plane (plane_clip.h) keeps
// the side below it, so "material plane" is the Plane that keeps the material; a difference keeps
// the other side. IfcBoxedHalfSpace's Enclosure only bounds the computation: it is ignored.
#include <algorithm>
#include <cmath>

#include "ifcengine/geometry/boolean_support.h"
#include "ifcengine/geometry/curves.h"
#include "ifcengine/geometry/placement.h"
#include "ifcengine/geometry/profiles.h"
#include "ifcengine/mesh/mesh_ops.h"
#include "ifcengine/mesh/mesh_tools.h"
#include "ifcengine/mesh/plane_clip.h"
#include "ifcengine/mesh/region_cut.h"

namespace ifcengine::geometry {
namespace {

// Passes of one plane over one triangle in a region cut (a sign test, rarely a split) that count
// as one unit of the boolean tree's work (BooleanResult::work, mostly a corefinement's steps).
constexpr std::size_t kPlanePassesPerWorkUnit = 8;

Plane materialPlane(BuildContext& ctx, InstanceRef half_space) {
  const InstanceRef surface = ctx.ref(half_space, "BaseSurface");
  if (!ctx.is(surface, "IfcPlane")) throw BuildError{"half-space base surface is not a plane"};
  const Transform t = readPlacement(ctx, ctx.ref(surface, "Position"));
  const Vec3 n = normalized(t.z);
  if (n == Vec3{}) throw BuildError{"half-space plane without a normal"};
  const double offset = dot(n, t.origin);
  const bool agreement = ctx.attr(half_space, "AgreementFlag").isTrue();
  return agreement ? Plane{n, offset} : Plane{-n, -offset};
}

Plane opposite(const Plane& p) { return {-p.normal, -p.offset}; }

BooleanResult clipResult(const Mesh& solid, const PlaneClipResult& clip) {
  switch (clip.outcome) {
    case PlaneClipOutcome::kUnchanged: return {solid, BooleanOutcome::kNothingToDo};
    case PlaneClipOutcome::kClipped: return {clip.mesh, BooleanOutcome::kDone};
    case PlaneClipOutcome::kRemoved: return {Mesh{}, BooleanOutcome::kDone};
    case PlaneClipOutcome::kOpenInput: break;
  }
  return {solid, BooleanOutcome::kOperandOpen};
}

double solidTolerance(const Mesh& solid) {
  return std::max(solid.tolerance, Tolerance::forBox(boundingBox(solid)).length);
}

struct Boundary {
  Transform frame;    // the half-space's Position: the boundary lies in its xy plane
  Polyline polygon;   // counter-clockwise in the frame, at least three points
};

Boundary readBoundary(BuildContext& ctx, InstanceRef half_space, double eps) {
  Boundary b{readPlacement(ctx, ctx.ref(half_space, "Position")), readCurve(ctx, ctx.ref(half_space, "PolygonalBoundary"))};
  closeLoop(b.polygon, eps);
  if (b.polygon.points.size() < 3) throw BuildError{"polygonal boundary with fewer than three points"};
  orientLoop(b.polygon, true);
  return b;
}

// Convex within `eps`: no corner turns clockwise by more than the tolerance (collinear runs allowed).
bool isConvex(const Polyline& polygon, double eps) {
  const std::vector<Vec3>& p = polygon.points;
  const std::size_t n = p.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3 a = p[i], b = p[(i + 1) % n], c = p[(i + 2) % n];
    const Vec3 ab = b - a, bc = c - b;
    const double turn = ab.x * bc.y - ab.y * bc.x;  // |ab| |bc| sin(angle)
    if (turn < -eps * (length(ab) + length(bc))) return false;
  }
  return true;
}

// The material of a bounded half-space with a convex boundary as planes that keep it: one plane per
// side of the boundary's prism (the prism runs along the frame's z), then the material plane. The
// sides come first: a boundary over part of a solid confines the cut to that part before the
// plane, which may run through the whole solid and its earlier cuts, is applied.
std::vector<Plane> materialRegion(const Plane& material, const Boundary& b) {
  std::vector<Plane> planes;
  const Vec3 z = normalized(b.frame.z);
  const double flip = b.frame.determinant() < 0 ? -1.0 : 1.0;  // a mirrored frame turns the loop
  const std::size_t n = b.polygon.points.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3 a = b.frame.applyPoint(b.polygon.points[i]);
    const Vec3 c = b.frame.applyPoint(b.polygon.points[(i + 1) % n]);
    const Vec3 outward = normalized(cross(c - a, z)) * flip;
    if (outward == Vec3{}) continue;  // a repeated corner
    planes.push_back({outward, dot(outward, a)});
  }
  planes.push_back(material);
  return planes;
}

// The boundary's prism along the placement's z, reaching beyond `solid` on both sides.
Mesh boundaryPrism(const Boundary& b, const Mesh& solid, double eps) {
  const Transform& frame = b.frame;
  const Polyline& boundary = b.polygon;
  const Vec3 z = normalized(frame.z);
  double lo = INFINITY, hi = -INFINITY;
  for (const Vec3& p : solid.vertices) {
    lo = std::min(lo, dot(z, p - frame.origin));
    hi = std::max(hi, dot(z, p - frame.origin));
  }
  const double margin = 0.1 * (hi - lo) + 100.0 * eps;
  lo -= margin;
  hi += margin;
  Mesh prism;
  const std::size_t n = boundary.points.size();
  Loop3 bottom, top;
  for (std::size_t i = 0; i < n; ++i) {
    bottom.push_back({boundary.points[n - 1 - i].x, boundary.points[n - 1 - i].y, lo});
    top.push_back({boundary.points[i].x, boundary.points[i].y, hi});
  }
  addPolygon(prism, addFace(prism), {bottom});
  addPolygon(prism, addFace(prism), {top});
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3 a = boundary.points[i], c = boundary.points[(i + 1) % n];
    addPolygon(prism, addFace(prism), {{{a.x, a.y, lo}, {c.x, c.y, lo}, {c.x, c.y, hi}, {a.x, a.y, hi}}});
  }
  transformMesh(prism, frame);
  prism.tolerance = eps;
  return prism;
}

BooleanResult regionResult(PlaneClipResult&& cut) {
  switch (cut.outcome) {
    case PlaneClipOutcome::kUnchanged: return {std::move(cut.mesh), BooleanOutcome::kNothingToDo};
    case PlaneClipOutcome::kClipped:
    case PlaneClipOutcome::kRemoved: return {std::move(cut.mesh), BooleanOutcome::kDone};
    case PlaneClipOutcome::kOpenInput: break;
  }
  return {std::move(cut.mesh), BooleanOutcome::kOperandOpen};
}

// solid OP (material ∩ prism). A convex boundary makes the material a convex region, cut by plane
// splits; otherwise, or when those do not check out, the prism's part below the material plane is
// the tool of a general boolean.
BooleanResult applyBounded(BuildContext& ctx, const Mesh& solid, InstanceRef half_space, const Plane& material,
                           BooleanOperation operation, double eps) {
  // A solid with nothing beyond the material plane's tolerance on the material side (one that at
  // most touches the plane, as a wall's top face under a roof plane does) meets no material,
  // whatever the boundary: decided before the boundary is read, since a broken boundary would
  // otherwise fail a cut that has nothing to do.
  if (std::all_of(solid.vertices.begin(), solid.vertices.end(), [&](const Vec3& p) { return material.distance(p) >= -eps; })) {
    if (operation == BooleanOperation::kDifference) return {solid, BooleanOutcome::kNothingToDo};
    return {Mesh{}, BooleanOutcome::kDone};
  }
  const Boundary boundary = readBoundary(ctx, half_space, eps);
  if (isConvex(boundary.polygon, eps)) {
    // Its work (a pass of every plane over the solid's triangles, a few such passes to one
    // corefinement work unit) counts against the tree's budget like a corefinement's, and once
    // that is spent the cut is refused like one: each link of a chain of region cuts adds to its
    // solid, so that a long chain costs the square of its length. A solid of any size gets its
    // cut while some budget is left (one cut is linear in it).
    if (ctx.booleanWorkLeft() == 0) return {solid, BooleanOutcome::kTooLarge};
    const std::vector<Plane> region = materialRegion(material, boundary);
    BooleanResult r = regionResult(cutByConvexRegion(solid, region, operation, eps));
    r.work = region.size() * (solid.indices.size() / 3) / kPlanePassesPerWorkUnit;
    chargeBoolean(ctx, r);
    if (r.outcome != BooleanOutcome::kOperandOpen) return r;
  }
  const Mesh prism = boundaryPrism(boundary, solid, eps);
  const PlaneClipResult tool = clipByPlane(prism, material, eps);
  if (tool.outcome == PlaneClipOutcome::kOpenInput) return {solid, BooleanOutcome::kFailed};
  if (tool.outcome == PlaneClipOutcome::kRemoved) {  // no material at all
    if (operation == BooleanOperation::kDifference) return {solid, BooleanOutcome::kNothingToDo};
    return {Mesh{}, BooleanOutcome::kDone};
  }
  BooleanResult r = computeBoolean(solid, tool.mesh, operation, eps, treeLimits(ctx));
  chargeBoolean(ctx, r);
  return r;
}

}  // namespace

bool isHalfSpace(BuildContext& ctx, InstanceRef item) {
  return ctx.is(item, "IfcHalfSpaceSolid") || ctx.is(item, "IfcBoxedHalfSpace") ||
         ctx.is(item, "IfcPolygonalBoundedHalfSpace");
}

BooleanResult applyHalfSpace(BuildContext& ctx, const Mesh& solid, InstanceRef half_space,
                             BooleanOperation operation) {
  if (operation == BooleanOperation::kUnion) return {solid, BooleanOutcome::kOperandNotVolume};
  const Plane material = materialPlane(ctx, half_space);
  const double eps = solidTolerance(solid);
  if (!ctx.is(half_space, "IfcPolygonalBoundedHalfSpace")) {
    const Plane keep = operation == BooleanOperation::kDifference ? opposite(material) : material;
    ScopedBooleanTimer timer(BooleanKind::kPlaneClip);
    BooleanResult r = clipResult(solid, clipByPlane(solid, keep, eps));
    r.mesh.tolerance = std::max(r.mesh.tolerance, solid.tolerance);
    return r;
  }
  ScopedBooleanTimer timer(BooleanKind::kBoundedHalfSpace);
  BooleanResult r = applyBounded(ctx, solid, half_space, material, operation, eps);
  r.mesh.tolerance = std::max(r.mesh.tolerance, solid.tolerance);
  return r;
}

double booleanTolerance(const Mesh& a, const Mesh& b) {
  Box3 box = boundingBox(a);
  addBox(box, boundingBox(b));
  return std::max({a.tolerance, b.tolerance, Tolerance::forBox(box).length});
}

BooleanTiming& booleanTiming(BooleanKind kind) {
  static BooleanTiming timings[static_cast<int>(BooleanKind::kCount)];
  return timings[static_cast<int>(kind)];
}

const char* booleanKindName(BooleanKind kind) {
  switch (kind) {
    case BooleanKind::kPlaneClip: return "plane_clip";
    case BooleanKind::kConvexClip: return "convex_tool_clip_or_test";
    case BooleanKind::kBoundedHalfSpace: return "bounded_half_space";
    case BooleanKind::kDifference: return "difference";
    case BooleanKind::kUnion: return "union";
    case BooleanKind::kIntersection: return "intersection";
    case BooleanKind::kOpenings: return "openings";
    case BooleanKind::kCount: break;
  }
  return "?";
}

void BooleanTiming::add(std::uint64_t ns) {
  count.fetch_add(1, std::memory_order_relaxed);
  nanoseconds.fetch_add(ns, std::memory_order_relaxed);
  const double quarter_octaves = ns > 1000 ? 4.0 * std::log2(static_cast<double>(ns) / 1000.0) : 0.0;
  const int k = std::min(kBuckets - 1, static_cast<int>(quarter_octaves));
  buckets[static_cast<std::size_t>(k)].fetch_add(1, std::memory_order_relaxed);
}

double BooleanTiming::medianMs() const {
  std::uint64_t total = 0;
  for (const auto& b : buckets) total += b.load(std::memory_order_relaxed);
  std::uint64_t seen = 0;
  for (int k = 0; k < kBuckets; ++k) {
    seen += buckets[static_cast<std::size_t>(k)].load(std::memory_order_relaxed);
    if (2 * seen >= total && total > 0) return 1e-3 * std::exp2((k + 0.5) / 4.0);
  }
  return 0.0;
}

void resetBooleanTimings() {
  for (int k = 0; k < static_cast<int>(BooleanKind::kCount); ++k) {
    BooleanTiming& t = booleanTiming(static_cast<BooleanKind>(k));
    t.count = 0;
    t.nanoseconds = 0;
    for (auto& b : t.buckets) b = 0;
  }
}

BooleanLimits treeLimits(BuildContext& ctx) {
  BooleanLimits limits;
  limits.max_triangles = std::min(limits.max_triangles, ctx.booleanWorkLeft());
  limits.max_work = std::min(limits.max_work, ctx.booleanWorkLeft());
  return limits;
}

void chargeBoolean(BuildContext& ctx, const BooleanResult& result) {
  ctx.booleanWorkLeft() -= std::min(ctx.booleanWorkLeft(), result.work);
}

void recordBoolean(BuildContext& ctx, InstanceRef item, BooleanOutcome outcome) {
  if (!refusedOrFailed(outcome)) return;
  ctx.diagnostics().countBoolean(ctx.entity(item), outcomeName(outcome), ctx.product().id, item.id);
}

}  // namespace ifcengine::geometry
