#pragma once

#include <string>

#include "common/export_contracts.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

// Builds the element data document of every configured model and writes basePath + "_data.json".
class IfcDataExporterJson {
 public:
  void ExportData(const std::string& basePath, const ExportConfigurations& configurations,
                  const IIfcToVexlExporterExportResult& exportResult);
};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
