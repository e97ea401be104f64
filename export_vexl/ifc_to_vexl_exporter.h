#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/export_contracts.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

// Merges the geometry of every configured model into one scene and writes basePath + ".vexl".
//
// The scene: every vertex of every item with vertices, in inches, centred on the bounding box of
// the first such item, x mirrored and y/z swapped; three corners per triangle with interior-edge
// marks; one palette; one visual id per item. Progress is reported once per item, before its
// geometry is looked at. Engine results that do not fit (a corner outside the item's vertices, a
// face whose corner count is not a multiple of three, a colour number outside the item's colours)
// raise IndexOutOfRangeError; the scene file is written only after the whole walk, so an error
// leaves an existing scene file as it was. The payload is produced from the items' geometry while
// it is compressed into the file, so the export holds no copy of the scene's arrays.
class IfcToVexlExporter {
 public:
  // A triangle edge by global vertex numbers, the key of the per-face edge map.
  struct Edge {
    std::int32_t High = 0;  // the larger vertex number
    std::int32_t Low = 0;   // the smaller one
    friend constexpr bool operator==(const Edge&, const Edge&) = default;
  };

  // Called once the walk has fixed every visual id, before the scene file is written, with the
  // result that Export returns; its id assignments are complete and no longer change. The
  // export touches neither the models nor the engine after this call, so the callee may read
  // them on another thread while the file is written.
  using AssignmentsReady = std::function<void(const std::shared_ptr<const IIfcToVexlExporterExportResult>&)>;

  std::shared_ptr<IIfcToVexlExporterExportResult> Export(const std::string& basePath,
                                                         const ExportConfigurations& configurations,
                                                         const IIfcToVexlExporter::LogProgress& logProgress,
                                                         const AssignmentsReady& assignmentsReady = {});
};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
