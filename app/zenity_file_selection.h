#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/open_file_dialog.h"

namespace Tolvar::Vexl::IFC::Application {

// The full path of an executable zenity on the PATH, or absent.
std::optional<std::string> FindZenity();

// The argument vector (program name first) of a zenity file selection with these settings.
std::vector<std::string> ZenityArguments(const std::string& initial_folder,
                                         const std::vector<FileFilter>& filters, bool multiselect);

// Runs zenity at `zenity_path` with `arguments`, directly (no shell), its standard error
// discarded, and waits for it. The chosen names when zenity reports OK (status 0) and names at
// least one file; absent otherwise (cancelled, failed, or nothing chosen). Throws an IOError when
// zenity cannot be started.
std::optional<std::vector<std::string>> RunZenity(const std::string& zenity_path,
                                                  const std::vector<std::string>& arguments);

}  // namespace Tolvar::Vexl::IFC::Application
