#pragma once
// Where boolean operations plug into the shape pipeline. The definitions live in the boolean
// module's own files; boolean_hooks_default.cpp holds do-nothing defaults until it lands.

#include "ifcengine/geometry/build_context.h"
#include "ifcengine/geometry/product_shape.h"
#include "ifcengine/mesh/mesh.h"

namespace ifcengine::geometry {

// Registers the builders of IfcBooleanResult, IfcBooleanClippingResult and the half-space solids.
void registerBooleanBuilders(BuilderTable& table);

// Cuts the product's openings (IfcRelVoidsElement) out of its world-space shape `mesh`, in place;
// `items` tells where the body's representation items lie in `mesh`. Opening bodies come from
// productBody(ctx, opening). Faces created by the cut should take the colour of the face they cut
// into (or none).
void subtractOpenings(BuildContext& ctx, InstanceRef product, Mesh& mesh, const BodyItems& items);

}  // namespace ifcengine::geometry
