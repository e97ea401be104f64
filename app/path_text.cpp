/*
 * Splits and joins '/'-separated path texts purely as strings, with no file-system access.
 */
#include "app/path_text.h"

#include "common/file_name.h"

namespace Tolvar::Vexl::IFC::Application::PathText {

namespace {
constexpr char kSeparator = '/';
}  // namespace

std::string FolderOf(std::string_view path) {
  const std::size_t last = path.rfind(kSeparator);
  if (last == std::string_view::npos) return {};
  std::string_view folder = path.substr(0, last);
  while (!folder.empty() && folder.back() == kSeparator) folder.remove_suffix(1);
  // Because repeated separators are stripped, "//a" and "/a" both yield "/", and "x//a" yields
  // "x".
  if (folder.empty()) return std::string(1, kSeparator);  // a name directly under the root
  return std::string(folder);
}

std::string FileNameOf(std::string_view path) {
  const std::size_t last = path.rfind(kSeparator);
  return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}

std::string FileNameWithoutExtensionOf(std::string_view path) { return FileNameWithoutExtension(path); }

std::string ExtensionOf(std::string_view path) {
  const std::string name = FileNameOf(path);
  const std::size_t dot = name.rfind('.');
  // The dot is searched for in the last component only, so "d.v/f" has no extension, while ".rc"
  // is all extension.
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string Combine(std::string_view folder, std::string_view name) {
  // An absolute name overrides the folder, and a folder already ending in '/' gets no second one.
  if (folder.empty() || (!name.empty() && name.front() == kSeparator)) return std::string(name);
  std::string combined(folder);
  if (combined.back() != kSeparator) combined.push_back(kSeparator);
  combined.append(name);
  return combined;
}

}  // namespace Tolvar::Vexl::IFC::Application::PathText
