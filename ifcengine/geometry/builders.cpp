// The table of representation-item builders, keyed by upper-case entity name.
#include "ifcengine/geometry/advanced_brep.h"
#include "ifcengine/geometry/alignment.h"
#include "ifcengine/geometry/face_sets.h"
#include "ifcengine/geometry/primitives.h"
#include "ifcengine/geometry/product_shape.h"
#include "ifcengine/geometry/swept_solids.h"

namespace ifcengine::geometry {
namespace {

// Stand-in for IfcBooleanResult and IfcBooleanClippingResult until boolean builders are
// registered (registerBooleanBuilders replaces these entries): the first operand, uncut.
Mesh buildFirstOperand(BuildContext& ctx, InstanceRef item) { return ctx.buildItem(ctx.ref(item, "FirstOperand")); }

}  // namespace

// Each key is an upper-case entity name, the form buildItem looks up; several entities share one
// builder.
void registerCoreBuilders(BuilderTable& table) {
  table["IFCEXTRUDEDAREASOLID"] = buildExtrudedAreaSolid;
  // Plain and tapered extrusions go to the same builder.
  table["IFCEXTRUDEDAREASOLIDTAPERED"] = buildExtrudedAreaSolid;
  table["IFCREVOLVEDAREASOLID"] = buildRevolvedAreaSolid;
  table["IFCSWEPTDISKSOLID"] = buildSweptDiskSolid;
  // Both swept disk entities share one builder.
  table["IFCSWEPTDISKSOLIDPOLYGONAL"] = buildSweptDiskSolid;
  table["IFCSURFACECURVESWEPTAREASOLID"] = buildSurfaceCurveSweptAreaSolid;
  table["IFCFIXEDREFERENCESWEPTAREASOLID"] = buildFixedReferenceSweptAreaSolid;
  // Faceted breps with and without voids share one builder, as do the advanced breps below.
  table["IFCFACETEDBREP"] = buildFacetedBrep;
  table["IFCFACETEDBREPWITHVOIDS"] = buildFacetedBrep;
  table["IFCADVANCEDBREP"] = buildAdvancedBrep;
  table["IFCADVANCEDBREPWITHVOIDS"] = buildAdvancedBrep;
  table["IFCFACESURFACE"] = buildFaceSurface;
  table["IFCADVANCEDFACE"] = buildFaceSurface;
  table["IFCSHELLBASEDSURFACEMODEL"] = buildShellBasedSurfaceModel;
  table["IFCFACEBASEDSURFACEMODEL"] = buildFaceBasedSurfaceModel;
  table["IFCTRIANGULATEDFACESET"] = buildTriangulatedFaceSet;
  // A triangulated irregular network is built by the triangulated face set builder.
  table["IFCTRIANGULATEDIRREGULARNETWORK"] = buildTriangulatedFaceSet;
  table["IFCPOLYGONALFACESET"] = buildPolygonalFaceSet;
  table["IFCCSGSOLID"] = buildCsgSolid;
  table["IFCBLOCK"] = buildBlock;
  table["IFCRIGHTCIRCULARCYLINDER"] = buildCylinder;
  table["IFCRIGHTCIRCULARCONE"] = buildCone;
  table["IFCSPHERE"] = buildSphere;
  table["IFCRECTANGULARPYRAMID"] = buildPyramid;
  table["IFCBOUNDINGBOX"] = buildBoundingBox;
  // Mapped items reach the shared mapped shape cache through the context.
  table["IFCMAPPEDITEM"] = buildMappedItem;
  table["IFCSECTIONEDSOLIDHORIZONTAL"] = buildSectionedSolidHorizontal;
  table["IFCSECTIONEDSPINE"] = buildSectionedSpine;
  // These two entries give the first operand built through ctx.buildItem, so its failures, nesting
  // depth and style are handled as for any item.
  table["IFCBOOLEANRESULT"] = buildFirstOperand;
  table["IFCBOOLEANCLIPPINGRESULT"] = buildFirstOperand;
}

}  // namespace ifcengine::geometry
