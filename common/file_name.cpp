/*
 * Keeps the last '/'-separated component of a path and drops everything from that component's last
 * dot.
 */
#include "common/file_name.h"

namespace Tolvar::Vexl::IFC {

std::string FileNameWithoutExtension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // Without a slash the whole path is the name; a trailing slash leaves an empty name.
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

}  // namespace Tolvar::Vexl::IFC
