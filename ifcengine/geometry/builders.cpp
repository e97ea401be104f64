// The table of representation-item builders, keyed by upper-case entity name.
#include "ifcengine/geometry/face_sets.h"
#include "ifcengine/geometry/primitives.h"
#include "ifcengine/geometry/product_shape.h"
#include "ifcengine/geometry/swept_solids.h"

namespace ifcengine::geometry {

void registerCoreBuilders(BuilderTable& table) {
  table["IFCEXTRUDEDAREASOLID"] = buildExtrudedAreaSolid;
  table["IFCEXTRUDEDAREASOLIDTAPERED"] = buildExtrudedAreaSolid;
  table["IFCREVOLVEDAREASOLID"] = buildRevolvedAreaSolid;
  table["IFCSWEPTDISKSOLID"] = buildSweptDiskSolid;
  table["IFCSWEPTDISKSOLIDPOLYGONAL"] = buildSweptDiskSolid;
  table["IFCFACETEDBREP"] = buildFacetedBrep;
  table["IFCFACETEDBREPWITHVOIDS"] = buildFacetedBrep;
  table["IFCSHELLBASEDSURFACEMODEL"] = buildShellBasedSurfaceModel;
  table["IFCFACEBASEDSURFACEMODEL"] = buildFaceBasedSurfaceModel;
  table["IFCTRIANGULATEDFACESET"] = buildTriangulatedFaceSet;
  table["IFCTRIANGULATEDIRREGULARNETWORK"] = buildTriangulatedFaceSet;
  table["IFCPOLYGONALFACESET"] = buildPolygonalFaceSet;
  table["IFCCSGSOLID"] = buildCsgSolid;
  table["IFCBLOCK"] = buildBlock;
  table["IFCRIGHTCIRCULARCYLINDER"] = buildCylinder;
  table["IFCRIGHTCIRCULARCONE"] = buildCone;
  table["IFCSPHERE"] = buildSphere;
  table["IFCRECTANGULARPYRAMID"] = buildPyramid;
  table["IFCBOUNDINGBOX"] = buildBoundingBox;
  table["IFCMAPPEDITEM"] = buildMappedItem;
}

}  // namespace ifcengine::geometry
