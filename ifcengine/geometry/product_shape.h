#pragma once
// The shape of a product: its body in world coordinates, coloured by item styles, then by the
// product's material. The body is taken from the 3D representations in a model context (not of a
// 2D or curve type): those named Body in any letter case; without one, Body-FallBack; without
// that, all whose identifier is absent or an exporter's own word ('IAI'), that is every one but
// Axis, FootPrint, Box, Annotation, Profile, Plan and Clearance. Opening elements follow the same
// rule.
//
// Pipeline of productShape:
//   1. productBody: items of the chosen representations through the builder table (mapped items
//      through their maps, built once per map), item styles applied, IfcBoundingBox items only
//      when nothing else gave geometry; then the object placement chain to world coordinates;
//      then the material colour on faces still without colour.
//   2. subtractOpenings(ctx, product, mesh): the hook where openings are cut (boolean_hooks.h).
// Faces without a colour after that take the engine's default colour when buffers are filled.

#include <cstddef>
#include <vector>

#include "ifcengine/geometry/build_context.h"
#include "ifcengine/mesh/mesh.h"
#include "ifcengine/mesh/transform.h"

namespace ifcengine::geometry {

// Where each representation item lies in a body: the items are appended in order, item k holding
// the vertices, triangles and faces from the ends of item k - 1 up to its own ends (items that gave
// no geometry are left out). A mapped item counts as one item.
struct BodyItems {
  std::vector<std::size_t> vertex_end, triangle_end, face_end;
};

// World-space body of any product (openings not subtracted). Empty when it has none. `items`, when
// given, receives where each item lies in it.
Mesh productBody(BuildContext& ctx, InstanceRef product, BodyItems* items = nullptr);
// The items of a body as meshes of their own (the body's tolerance), in order; the body as one
// item when `items` does not describe it.
std::vector<Mesh> splitBodyItems(const Mesh& body, const BodyItems& items);
// World-space shape: productBody, then subtractOpenings.
Mesh productShape(BuildContext& ctx, InstanceRef product);
// The product's world transform (its ObjectPlacement chain).
Transform productPlacement(BuildContext& ctx, InstanceRef product);

// The builder of IfcMappedItem (registered in the builder table).
Mesh buildMappedItem(BuildContext& ctx, InstanceRef item);

}  // namespace ifcengine::geometry
