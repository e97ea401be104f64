/*
 * Builds the run's output base path from the first input's folder and bare name, counting further
 * inputs.
 */
#include "app/base_path.h"

#include <fmt/format.h>

#include "app/path_text.h"

namespace Tolvar::Vexl::IFC::Application {

std::string OutputBasePath(const std::string& first_path, std::size_t input_count) {
  std::string base = PathText::Combine(PathText::FolderOf(first_path), PathText::FileNameWithoutExtensionOf(first_path));
  // Example: "/m/a.ifc" with three inputs gives "/m/a + 2 more".
  if (input_count > 1) base += fmt::format(" + {} more", input_count - 1);
  return base;
}

}  // namespace Tolvar::Vexl::IFC::Application
