#include "export_vexl/ifc_to_vexl_exporter.h"

#include "common/errors.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

std::shared_ptr<IIfcToVexlExporterExportResult> IfcToVexlExporter::Export(const std::string&,
                                                                          const ExportConfigurations&,
                                                                          const IIfcToVexlExporter::LogProgress&) {
  throw ApplicationError("The scene export is not built yet.");
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
