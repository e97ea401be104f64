#pragma once
// Boundary and surface models: IFC IfcFacetedBrep, IfcFacetedBrepWithVoids,
// IfcShellBasedSurfaceModel, IfcFaceBasedSurfaceModel (faces with IfcPolyLoop bounds, Orientation
// honoured), IfcTriangulatedFaceSet and IfcPolygonalFaceSet (IfcIndexedPolygonalFaceWithVoids).
// Each IfcFace is one conceptual face; in the indexed face sets, adjacent coplanar triangles or
// polygons that share an edge and have the same colour form one face. An IfcIndexedColourMap
// (through the face set's HasColours) colours each triangle or polygon by its ColourIndex into
// the IfcColourRgbList, with the map's Opacity; faces it leaves out keep the item's style colour.

#include <array>
#include <optional>
#include <vector>

#include "ifcengine/geometry/build_context.h"
#include "ifcengine/mesh/mesh.h"

namespace ifcengine::geometry {

Mesh buildFacetedBrep(BuildContext& ctx, InstanceRef item);
Mesh buildShellBasedSurfaceModel(BuildContext& ctx, InstanceRef item);
Mesh buildFaceBasedSurfaceModel(BuildContext& ctx, InstanceRef item);
Mesh buildTriangulatedFaceSet(BuildContext& ctx, InstanceRef item);
Mesh buildPolygonalFaceSet(BuildContext& ctx, InstanceRef item);

// Plain-data core of the indexed face sets: polygons (0-based point indices, holes after the
// outer loop) over shared points; coplanar neighbours sharing an edge merge into one face.
struct IndexedPolygon {
  std::vector<std::vector<std::uint32_t>> loops;  // loops[0] outer, the rest holes
  std::optional<std::uint32_t> colour;            // packed 0xRRGGBBAA; none: the item's colour
};
Mesh meshIndexedPolygons(const std::vector<Vec3>& points, const std::vector<IndexedPolygon>& polygons,
                         double tolerance);

}  // namespace ifcengine::geometry
