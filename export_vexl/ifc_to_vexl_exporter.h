#pragma once

#include <memory>
#include <string>

#include "common/export_contracts.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

// Merges the geometry of every configured model into one scene and writes basePath + ".vexl".
class IfcToVexlExporter {
 public:
  std::shared_ptr<IIfcToVexlExporterExportResult> Export(const std::string& basePath,
                                                         const ExportConfigurations& configurations,
                                                         const IIfcToVexlExporter::LogProgress& logProgress);
};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
