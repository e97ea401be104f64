#pragma once

#include <string>
#include <string_view>

// Path functions on path texts, without touching the file system. A path is split at '/'; the
// extension of a name is the text from the last dot of its last component, dot included.
namespace Tolvar::Vexl::IFC::Application::PathText {

// The folder part: everything before the last component, without trailing separators (the root
// stays "/"); empty when the path has no folder part.
std::string FolderOf(std::string_view path);

// The last component of the path.
std::string FileNameOf(std::string_view path);

// The last component without its extension; only the last extension is removed.
std::string FileNameWithoutExtensionOf(std::string_view path);

// The extension of the last component, dot included; empty when it has none.
std::string ExtensionOf(std::string_view path);

// `folder` and `name` joined by one separator; `name` alone when `folder` is empty, and `name`
// unchanged when it is absolute.
std::string Combine(std::string_view folder, std::string_view name);

}  // namespace Tolvar::Vexl::IFC::Application::PathText
