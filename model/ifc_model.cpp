#include "model/ifc_model.h"

#include "common/errors.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

IfcModel::IfcModel(const std::string&) { throw ApplicationError("IFC models cannot be loaded yet."); }

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
