#include "export_data/ifc_data_exporter_json.h"

#include "common/errors.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

void IfcDataExporterJson::ExportData(const std::string&, const ExportConfigurations&,
                                     const IIfcToVexlExporterExportResult&) {
  throw ApplicationError("The data export is not built yet.");
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
