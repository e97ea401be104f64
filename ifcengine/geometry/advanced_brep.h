#pragma once
// Boundary representations on curved surfaces: IFC IfcAdvancedBrep and IfcAdvancedBrepWithVoids
// (shells of IfcAdvancedFace), IfcFaceSurface and IfcAdvancedFace as items of their own, and the
// faces of surface models whose bounds are edge loops.
//
// A face is an IfcFaceSurface on one of the surfaces of surfaces.h, bounded by IfcFaceOuterBound
// and IfcFaceBound of IfcEdgeLoop (IfcOrientedEdge of IfcEdgeCurve, or of IfcEdge as a straight
// segment) or IfcPolyLoop; SameSense of faces and edges and the Orientation of bounds and oriented
// edges are honoured. Each face is one conceptual face. Every edge is tessellated once and its
// points are shared by the faces that use it, so a closed shell gives a closed mesh.
//
// A face without bounds, an edge loop whose edges do not meet, and malformed curves or surfaces
// refuse the whole item (BuildError). Faces on unsupported surfaces or with unsupported edges are
// left out and counted by entity; so are faces whose bounds wind around their surface in a way
// the triangulation does not handle (counted as failed, by the face's entity).

#include <vector>

#include "ifcengine/geometry/build_context.h"
#include "ifcengine/mesh/mesh.h"

namespace ifcengine::geometry {

Mesh buildAdvancedBrep(BuildContext& ctx, InstanceRef item);
Mesh buildFaceSurface(BuildContext& ctx, InstanceRef item);

// For surface models: whether a face is an IfcFaceSurface with a bound that is no IfcPolyLoop,
// and the builder for such faces (added to `mesh` as conceptual faces, sharing their edges).
bool isSurfaceFace(BuildContext& ctx, InstanceRef face);
void addSurfaceFaces(BuildContext& ctx, Mesh& mesh, const std::vector<InstanceRef>& faces);

}  // namespace ifcengine::geometry
