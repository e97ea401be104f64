// CSG primitives (IFC IfcBlock, IfcRightCircularCylinder, IfcRightCircularCone, IfcSphere,
// IfcRectangularPyramid) and IfcCsgSolid, IfcBoundingBox. Each primitive stands in its Position;
// the round ones use the arc segment rule of BuildContext::arcSegments.
#include "ifcengine/geometry/primitives.h"

#include <cmath>
#include <numbers>

#include "ifcengine/geometry/placement.h"
#include "ifcengine/geometry/swept_solids.h"
#include "ifcengine/mesh/mesh_ops.h"

namespace ifcengine::geometry {
namespace {

constexpr double kPi = std::numbers::pi;

Profile rectangleProfile(double x0, double y0, double x1, double y1) {
  Profile p;
  Polyline l;
  l.points = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
  l.groups = {0, 1, 2, 3};
  l.closed = true;
  p.loops.push_back({l, false});
  return p;
}

// Reads the attribute and throws BuildError unless it is finite and above zero. The negated test
// also rejects NaN, so 0, -1, NaN and infinity all throw.
double positive(BuildContext& ctx, InstanceRef r, std::string_view name) {
  const double v = ctx.real(r, name);
  if (!(v > 0.0) || !std::isfinite(v)) throw BuildError{std::string("primitive dimension ") + std::string(name)};
  return v;
}

// The tolerance is set after the Position transform, from the diagonal of the placed mesh's
// bounding box.
Mesh placed(BuildContext& ctx, InstanceRef item, Mesh mesh) {
  transformMesh(mesh, readPlacement(ctx, ctx.ref(item, "Position")));
  mesh.tolerance = ctx.meshTolerance(length(boundingBox(mesh).size()));
  return mesh;
}

}  // namespace

// Extrudes the rectangle (0,0)-(x,y) along z, so the box spans [0, size] on each axis.
Mesh makeBox(const Vec3& size) {
  return extrudeProfile(rectangleProfile(0, 0, size.x, size.y), {0, 0, size.z});
}

// The full circle of the given radius is centred on the origin in the XY plane. It is closed with
// a tolerance scaled to the radius (1e-11 for radius 10) before extrusion.
Mesh makeCylinder(BuildContext& ctx, double radius, double height) {
  Profile p;
  Polyline l;
  appendArc(ctx, l, 0, {}, {1, 0, 0}, {0, 1, 0}, radius, radius, 0, 2 * kPi);
  closeLoop(l, 1e-12 * radius);
  p.loops.push_back({l, false});
  return extrudeProfile(p, {0, 0, height});
}

// The turn is split by the same arcSegments rule as the cylinder's base circle, so both round
// primitives of one radius get the same segment count.
Mesh makeCone(BuildContext& ctx, double radius, double height) {
  // Revolve the right triangle (0,0)-(r,0)-(0,h) in the XZ plane about z.
  Profile p;
  Polyline l;
  l.points = {{0, 0, 0}, {radius, 0, 0}, {0, 0, height}};
  l.groups = {0, 1, 2};
  l.closed = true;
  p.loops.push_back({l, false});
  return revolveProfile(p, {}, {0, 0, 1}, 2 * kPi, ctx.arcSegments(radius, 2 * kPi));
}

// A half circle in the XZ plane runs from the bottom pole (-π/2) to the top pole (π/2), then is
// revolved a full turn about z.
Mesh makeSphere(BuildContext& ctx, double radius) {
  Profile p;
  Polyline l;
  appendArc(ctx, l, 0, {}, {1, 0, 0}, {0, 0, 1}, radius, radius, -kPi / 2, kPi / 2);
  l.closed = true;
  l.groups.push_back(1);  // the closing edge lies on the axis
  p.loops.push_back({l, false});
  return revolveProfile(p, {}, {0, 0, 1}, 2 * kPi, ctx.arcSegments(radius, 2 * kPi));
}

Mesh makePyramid(const Vec3& size) {
  Mesh m;
  const Vec3 apex{size.x / 2, size.y / 2, size.z};
  const Vec3 base[4] = {{0, 0, 0}, {size.x, 0, 0}, {size.x, size.y, 0}, {0, size.y, 0}};
  // The base is wound 3, 2, 1, 0 so that it faces -z, outward. Each side triangle base[i],
  // base[i+1], apex faces outward too; for i = 0 its normal is (0, -xz, xy/2).
  addPolygon(m, addFace(m), {{base[3], base[2], base[1], base[0]}});
  for (int i = 0; i < 4; ++i) addPolygon(m, addFace(m), {{base[i], base[(i + 1) % 4], apex}});
  return m;
}

Mesh buildBlock(BuildContext& ctx, InstanceRef item) {
  return placed(ctx, item, makeBox({positive(ctx, item, "XLength"), positive(ctx, item, "YLength"),
                                    positive(ctx, item, "ZLength")}));
}

Mesh buildCylinder(BuildContext& ctx, InstanceRef item) {
  // The base circle is centred on the Position's origin, the axis along its z.
  return placed(ctx, item, makeCylinder(ctx, positive(ctx, item, "Radius"), positive(ctx, item, "Height")));
}

Mesh buildCone(BuildContext& ctx, InstanceRef item) {
  return placed(ctx, item, makeCone(ctx, positive(ctx, item, "BottomRadius"), positive(ctx, item, "Height")));
}

Mesh buildSphere(BuildContext& ctx, InstanceRef item) {
  return placed(ctx, item, makeSphere(ctx, positive(ctx, item, "Radius")));
}

Mesh buildPyramid(BuildContext& ctx, InstanceRef item) {
  return placed(ctx, item, makePyramid({positive(ctx, item, "XLength"), positive(ctx, item, "YLength"),
                                        positive(ctx, item, "Height")}));
}

Mesh buildCsgSolid(BuildContext& ctx, InstanceRef item) {
  // Only the root expression's own builder is used; no Position is applied here.
  return ctx.buildItem(ctx.ref(item, "TreeRootExpression"));
}

Mesh buildBoundingBox(BuildContext& ctx, InstanceRef item) {
  Mesh m = makeBox({positive(ctx, item, "XDim"), positive(ctx, item, "YDim"), positive(ctx, item, "ZDim")});
  // Placed by a plain translation to Corner, with no rotation.
  transformMesh(m, Transform::translation(readPoint(ctx, ctx.ref(item, "Corner"))));
  m.tolerance = ctx.meshTolerance(length(boundingBox(m).size()));
  return m;
}

}  // namespace ifcengine::geometry
