#include "ifcengine/geometry/placement.h"

#include <cmath>

#include "ifcengine/geometry/alignment.h"

namespace ifcengine::geometry {
namespace {

bool usable(const Vec3* v) { return v && length(*v) > 1e-12 && std::isfinite(length(*v)); }

bool parallel(const Vec3& a, const Vec3& b) {
  return length(cross(normalized(a), normalized(b))) < 1e-9;
}

// The standard's IfcFirstProjAxis: the X axis projected orthogonal to z.
Vec3 firstProjAxis(const Vec3& z, const Vec3* arg) {
  Vec3 v = usable(arg) ? normalized(*arg) : Vec3{1, 0, 0};
  if (!usable(arg) && parallel(v, z)) v = {0, 1, 0};
  Vec3 x = v - z * dot(v, z);
  if (length(x) < 1e-9) {  // given direction parallel to z: fall back to a default at right angles
    v = parallel(Vec3{1, 0, 0}, z) ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    x = v - z * dot(v, z);
  }
  return normalized(x);
}

// The standard's IfcSecondProjAxis: the Y axis orthogonal to z and x.
Vec3 secondProjAxis(const Vec3& z, const Vec3& x, const Vec3* arg) {
  Vec3 v = usable(arg) ? normalized(*arg) : Vec3{0, 1, 0};
  Vec3 t = v - z * dot(v, z);
  Vec3 y = t - x * dot(t, x);
  if (length(y) < 1e-9) y = cross(z, x);
  return normalized(y);
}

double scaleOr(double s, double fallback) { return std::isfinite(s) && s != 0.0 ? s : fallback; }

}  // namespace

Transform axisPlacement3d(const Vec3& location, const Vec3* axis, const Vec3* ref_direction) {
  Transform t;
  t.z = usable(axis) ? normalized(*axis) : Vec3{0, 0, 1};
  t.x = firstProjAxis(t.z, ref_direction);
  t.y = cross(t.z, t.x);
  t.origin = location;
  return t;
}

Transform axisPlacement2d(const Vec3& location, const Vec3* ref_direction) {
  Transform t;
  Vec3 x = usable(ref_direction) ? normalized(Vec3{ref_direction->x, ref_direction->y, 0}) : Vec3{1, 0, 0};
  if (x == Vec3{}) x = {1, 0, 0};
  t.x = x;
  t.y = {-x.y, x.x, 0};
  t.origin = location;
  return t;
}

Transform transformationOperator3d(const Vec3& origin, const Vec3* axis1, const Vec3* axis2, const Vec3* axis3,
                                   double scale1, double scale2, double scale3) {
  const Vec3 d1 = usable(axis3) ? normalized(*axis3) : Vec3{0, 0, 1};
  const Vec3 d2 = firstProjAxis(d1, axis1);
  const Vec3 d3 = secondProjAxis(d1, d2, axis2);
  const double s1 = scaleOr(scale1, 1.0);
  Transform t;
  t.x = d2 * s1;
  t.y = d3 * scaleOr(scale2, s1);
  t.z = d1 * scaleOr(scale3, s1);
  t.origin = origin;
  return t;
}

Transform transformationOperator2d(const Vec3& origin, const Vec3* axis1, const Vec3* axis2, double scale1,
                                   double scale2) {
  Vec3 d1 = usable(axis1) ? normalized(Vec3{axis1->x, axis1->y, 0}) : Vec3{1, 0, 0};
  if (d1 == Vec3{}) d1 = {1, 0, 0};
  Vec3 d2{-d1.y, d1.x, 0};
  if (usable(axis2)) {
    // Keep the given side (a mirroring operator has Axis2 opposite to the right-angle default).
    const Vec3 a2 = normalized(Vec3{axis2->x, axis2->y, 0});
    if (dot(a2, d2) < 0) d2 = -d2;
  }
  const double s1 = scaleOr(scale1, 1.0);
  Transform t;
  t.x = d1 * s1;
  t.y = d2 * scaleOr(scale2, s1);
  t.origin = origin;
  return t;
}

Vec3 readPoint(BuildContext& ctx, InstanceRef point) {
  const Value v = ctx.attr(point, "Coordinates");
  Vec3 p;
  if (v.kind != Value::Kind::kList) return p;
  if (v.list.size() > 0) p.x = v.list[0].number();
  if (v.list.size() > 1) p.y = v.list[1].number();
  if (v.list.size() > 2) p.z = v.list[2].number();
  return p;
}

bool readDirection(BuildContext& ctx, InstanceRef dir, Vec3& out) {
  if (!dir) return false;
  const Value v = ctx.attr(dir, "DirectionRatios");
  if (v.kind != Value::Kind::kList) return false;
  out = {};
  if (v.list.size() > 0) out.x = v.list[0].number();
  if (v.list.size() > 1) out.y = v.list[1].number();
  if (v.list.size() > 2) out.z = v.list[2].number();
  return length(out) > 0.0 && std::isfinite(length(out));
}

namespace {

const Vec3* optionalDirection(BuildContext& ctx, InstanceRef owner, std::string_view name, Vec3& storage) {
  return readDirection(ctx, ctx.ref(owner, name), storage) ? &storage : nullptr;
}

}  // namespace

Transform readPlacement(BuildContext& ctx, InstanceRef placement) {
  if (!placement) return {};
  const std::string name = upperCase(ctx.entity(placement));
  const Vec3 location = readPoint(ctx, ctx.ref(placement, "Location"));
  Vec3 a, r;
  if (name == "IFCAXIS2PLACEMENT3D")
    return axisPlacement3d(location, optionalDirection(ctx, placement, "Axis", a),
                           optionalDirection(ctx, placement, "RefDirection", r));
  if (name == "IFCAXIS2PLACEMENT2D")
    return axisPlacement2d(location, optionalDirection(ctx, placement, "RefDirection", r));
  if (name == "IFCAXIS1PLACEMENT")
    return axisPlacement3d(location, optionalDirection(ctx, placement, "Axis", a), nullptr);
  return Transform::translation(location);
}

Transform readTransformationOperator(BuildContext& ctx, InstanceRef op) {
  if (!op) return {};
  const std::string name = upperCase(ctx.entity(op));
  const Vec3 origin = readPoint(ctx, ctx.ref(op, "LocalOrigin"));
  Vec3 a1, a2, a3;
  const Vec3* axis1 = optionalDirection(ctx, op, "Axis1", a1);
  const Vec3* axis2 = optionalDirection(ctx, op, "Axis2", a2);
  const double s = ctx.real(op, "Scale", 1.0);
  const bool non_uniform = name.find("NONUNIFORM") != std::string::npos;
  if (name.find("3D") != std::string::npos) {
    const Vec3* axis3 = optionalDirection(ctx, op, "Axis3", a3);
    return transformationOperator3d(origin, axis1, axis2, axis3, s, non_uniform ? ctx.real(op, "Scale2", s) : s,
                                    non_uniform ? ctx.real(op, "Scale3", s) : s);
  }
  return transformationOperator2d(origin, axis1, axis2, s, non_uniform ? ctx.real(op, "Scale2", s) : s);
}

namespace {

// A grid placement stands at its grid: the grid's own object placement (the grid axes'
// intersection offset is not applied).
InstanceRef gridOfPlacement(BuildContext& ctx, InstanceRef grid_placement) {
  const InstanceRef intersection = ctx.ref(grid_placement, "PlacementLocation");
  for (InstanceRef axis : ctx.refs(intersection, "IntersectingAxes")) {
    for (const char* inv : {"PartOfU", "PartOfV", "PartOfW"}) {
      const std::vector<InstanceRef> grids = ctx.model().inverse(axis, inv);
      if (!grids.empty()) return grids.front();
    }
  }
  return {};
}

}  // namespace

Transform objectPlacement(BuildContext& ctx, InstanceRef placement) {
  Transform world;
  // Walk up the chain; a cycle in a broken file stops after a bounded number of steps.
  for (int depth = 0; placement && depth < 256; ++depth) {
    const std::string name = upperCase(ctx.entity(placement));
    if (name == "IFCLOCALPLACEMENT") {
      world = readPlacement(ctx, ctx.ref(placement, "RelativePlacement")) * world;
      placement = ctx.ref(placement, "PlacementRelTo");
    } else if (name == "IFCLINEARPLACEMENT") {
      // Placed by its stored CartesianPosition when there is one (read against IFC4X1, a newer
      // file's position sits in the attribute at the same place), else by evaluating the
      // alignment it refers to.
      InstanceRef position;
      for (const char* attr : {"CartesianPosition", "Orientation", "Distance"}) {
        const InstanceRef r = ctx.ref(placement, attr);
        if (r && upperCase(ctx.entity(r)) == "IFCAXIS2PLACEMENT3D") {
          position = r;
          break;
        }
      }
      Transform local;
      if (position) {
        local = readPlacement(ctx, position);
      } else if (!linearPlacement(ctx, placement, local)) {
        local = {};
      }
      world = local * world;
      // Read as IFC4X1 the placement is relative to a curve, in the coordinates of the alignment
      // that has the curve as its axis; a newer file's relates to another object placement.
      const InstanceRef rel = ctx.ref(placement, "PlacementRelTo");
      placement = upperCase(ctx.entity(rel)) == "IFCALIGNMENTCURVE"
                      ? ctx.ref(alignmentOfCurve(ctx, rel), "ObjectPlacement")
                      : rel;
    } else if (name == "IFCGRIDPLACEMENT") {
      const InstanceRef grid = gridOfPlacement(ctx, placement);
      placement = grid ? ctx.ref(grid, "ObjectPlacement") : InstanceRef{};
    } else {
      break;
    }
  }
  return world;
}

}  // namespace ifcengine::geometry
