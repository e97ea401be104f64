#pragma once
// CSG primitives as meshes: plain-data makers (for tests and for other builders) and the item
// builders that read them from the model.

#include "ifcengine/geometry/build_context.h"
#include "ifcengine/mesh/mesh.h"

namespace ifcengine::geometry {

Mesh makeBox(const Vec3& size);                                    // corner at the origin
Mesh makeCylinder(BuildContext& ctx, double radius, double height);  // base centred at the origin
Mesh makeCone(BuildContext& ctx, double radius, double height);
Mesh makeSphere(BuildContext& ctx, double radius);
Mesh makePyramid(const Vec3& size);

Mesh buildBlock(BuildContext& ctx, InstanceRef item);
Mesh buildCylinder(BuildContext& ctx, InstanceRef item);
Mesh buildCone(BuildContext& ctx, InstanceRef item);
Mesh buildSphere(BuildContext& ctx, InstanceRef item);
Mesh buildPyramid(BuildContext& ctx, InstanceRef item);
Mesh buildCsgSolid(BuildContext& ctx, InstanceRef item);
Mesh buildBoundingBox(BuildContext& ctx, InstanceRef item);

}  // namespace ifcengine::geometry
