#pragma once
// Colours of representation items and materials (IFC IfcStyledItem, IfcPresentationStyleAssignment
// in IFC2X3, IfcSurfaceStyle with IfcSurfaceStyleShading or IfcSurfaceStyleRendering, and
// IfcRelAssociatesMaterial through layer sets, profile sets, constituent sets and material lists to
// IfcMaterialDefinitionRepresentation). Colours are packed 0xRRGGBBAA with
// alpha = round((1 - Transparency) × 255).

#include <cstdint>
#include <optional>

#include "ifcengine/geometry/build_context.h"

namespace ifcengine::geometry {

std::uint32_t packColor(double r, double g, double b, double transparency);
// The surface colour of the IfcStyledItem that styles this representation item, if any.
std::optional<std::uint32_t> itemColor(BuildContext& ctx, InstanceRef item);
// The colour of the product's material (or of its type's material), if any.
std::optional<std::uint32_t> materialColor(BuildContext& ctx, InstanceRef product);

}  // namespace ifcengine::geometry
