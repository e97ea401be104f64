/*
 * Finds the program's folder by reading the /proc/self/exe link and turns a failed read into
 * ApplicationError.
 */
#include "common/executable_path.h"

#include <system_error>

#include "common/errors.h"

namespace Tolvar::Vexl::IFC {

std::filesystem::path ExecutableFolder() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw ApplicationError("Unable to locate the executable: " + error.message());
  return executable.parent_path();
}

}  // namespace Tolvar::Vexl::IFC
