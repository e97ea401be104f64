#pragma once
// Surfaces with their parameters, for the faces of boundary representations: IFC IfcPlane,
// IfcCylindricalSurface, IfcConicalSurface, IfcSphericalSurface, IfcToroidalSurface,
// IfcSurfaceOfRevolution, IfcSurfaceOfLinearExtrusion, IfcBSplineSurfaceWithKnots and
// IfcRationalBSplineSurfaceWithKnots; IfcRectangularTrimmedSurface, IfcCurveBoundedPlane and
// IfcCurveBoundedSurface as their basis surface (the face's bounds trim it), and IfcOffsetSurface
// (parameters and periods of its basis). One reader per entity through a table.
//
// Parameters uv = (u, v), both in the placement's frame:
//  - plane: lengths along x and y;
//  - cylinder, cone: u the angle about z from x (radians), v the height along z;
//  - sphere: u the longitude, v the latitude (-pi/2 at the south pole .. pi/2);
//  - torus: u about z, v about the tube (0 on the outer equator);
//  - surface of revolution: u the angle about the axis, v the swept curve's parameter;
//  - surface of linear extrusion: u the swept curve's parameter, v the length along the direction;
//  - B-spline surface: its knot parameters.
// The surface's own normal is S_u x S_v. A direction that closes on itself (angles; B-spline
// surfaces whose opposite edges meet) has a period.

#include <array>
#include <limits>
#include <memory>
#include <vector>

#include "ifcengine/geometry/bspline.h"
#include "ifcengine/geometry/build_context.h"
#include "ifcengine/mesh/vec3.h"

namespace ifcengine::geometry {

using Uv = std::array<double, 2>;

struct UvBox {
  Uv lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  Uv hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  void add(const Uv& p);
};

class Surface {
 public:
  virtual ~Surface() = default;
  virtual Vec3 point(const Uv& uv) const = 0;
  // Parameters of the surface point nearest p (exact for points on analytic surfaces). `hint`,
  // when given, are the parameters of a point nearby: iterative searches start there.
  virtual Uv project(const Vec3& p, const Uv* hint) const = 0;
  // Parameters strictly inside box.lo[d] .. box.hi[d], increasing, where the mesh needs lines
  // across direction d (0: u, 1: v) for the chord rule to hold along d; empty when the surface
  // is straight along d.
  virtual std::vector<double> lines(const BuildContext& ctx, int d, const UvBox& box) const = 0;

  Uv period{0.0, 0.0};  // > 0: point is periodic in that direction
  Uv lo{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  Uv hi{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  bool planar = false;
};

// Reads a surface: candidates, best first. A swept surface whose Position is not the identity
// comes a second time without it, since some exporters write the swept curve in the outer frame
// and the Position as well; the face's bounds tell which one they lie on. Empty for unsupported
// entities (counted). Throws BuildError on malformed surfaces (a B-spline whose degrees, knots or
// weights do not fit, a radius that is not positive). Safe on untrusted input.
std::vector<std::unique_ptr<Surface>> readSurface(BuildContext& ctx, InstanceRef surface);

// The unit normal S_u x S_v at uv (zero where the surface is singular).
Vec3 surfaceNormal(const Surface& s, const Uv& uv);

// For tests: a B-spline surface as the readers make it (validated by the caller).
std::unique_ptr<Surface> makeBSplineSurface(const BuildContext& ctx, BSplineSurface s);

}  // namespace ifcengine::geometry
