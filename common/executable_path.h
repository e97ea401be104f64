#pragma once

#include <filesystem>

namespace Tolvar::Vexl::IFC {

// The folder of the running executable, from /proc/self/exe: absolute, symbolic links resolved.
// Files installed beside the program (ifcengine/) are found from here, whatever the current
// folder. Throws ApplicationError when the link cannot be read.
std::filesystem::path ExecutableFolder();

}  // namespace Tolvar::Vexl::IFC
