#pragma once
// Swept solids: IFC IfcExtrudedAreaSolid (any direction), IfcExtrudedAreaSolidTapered,
// IfcRevolvedAreaSolid, IfcSweptDiskSolid, IfcSurfaceCurveSweptAreaSolid,
// IfcFixedReferenceSweptAreaSolid; plus the plain-data forms the CSG primitives reuse.
// Conceptual faces: each cap is one face; each side is one face per profile edge group (one per
// straight profile edge, one per curved piece).

#include <functional>

#include "ifcengine/geometry/profiles.h"
#include "ifcengine/mesh/mesh.h"

namespace ifcengine::geometry {

// Profile in z = 0 swept along `direction` (length = depth). end_profile, when given, must have
// loops of the same point counts (tapered extrusion); otherwise the profile itself is used.
Mesh extrudeProfile(const Profile& profile, const Vec3& direction, const Profile* end_profile = nullptr);
// Profile revolved about the axis through `origin` along `axis` by `angle` radians (right-hand
// rule), with `segments` steps.
Mesh revolveProfile(const Profile& profile, const Vec3& origin, const Vec3& axis, double angle, int segments);
// A tube of the given radii along a polyline (inner_radius 0: a full disk).
Mesh sweepDisk(BuildContext& ctx, const Polyline& path, double radius, double inner_radius);

// The profile swept along a path of points, its normal along the path and its x-axis along
// x_ref(point) made normal to the path; mitred at the joints, capped at the ends unless the path
// closes on itself (a ring). The tangents at the open ends, when not zero, square the caps to
// them. Throws BuildError beyond a bounded size or range.
Mesh sweepAlongPath(const Profile& profile, std::vector<Vec3> path, const std::function<Vec3(const Vec3&)>& x_ref,
                    const Vec3& start_tangent = {}, const Vec3& end_tangent = {});

Mesh buildExtrudedAreaSolid(BuildContext& ctx, InstanceRef item);
Mesh buildRevolvedAreaSolid(BuildContext& ctx, InstanceRef item);
Mesh buildSweptDiskSolid(BuildContext& ctx, InstanceRef item);
Mesh buildSurfaceCurveSweptAreaSolid(BuildContext& ctx, InstanceRef item);   // directrix_sweeps.cpp
Mesh buildFixedReferenceSweptAreaSolid(BuildContext& ctx, InstanceRef item);

// Face number of each edge of a profile loop: a new face where the edge group changes; on a closed
// loop whose first and last edges share a group (a circle starting mid-arc), the last run joins
// the first face.
std::vector<std::uint32_t> edgeFaces(Mesh& mesh, const Polyline& loop, std::size_t edges, bool closed);
// One cap face of a closed profile placed in 3D: every outer loop with all holes, reversed on request.
void addProfileCap(Mesh& mesh, const Profile& profile, bool reverse);

// Makes a closed mesh face outward (flips every triangle when its signed volume is negative).
void orientOutward(Mesh& mesh);

}  // namespace ifcengine::geometry
