/*
 * Reads file paths line by line from a stream, optionally printing instructions first.
 */
#include "app/terminal_file_selection.h"

#include "app/path_text.h"

namespace Tolvar::Vexl::IFC::Application {

std::optional<std::vector<std::string>> SelectFilesOnTerminal(std::istream& input, std::ostream* prompt,
                                                              const std::string& initial_folder,
                                                              bool multiselect) {
  if (prompt != nullptr) {
    *prompt << (multiselect ? "Files to open, one path per line (relative to "
                            : "File to open (relative to ")
            << initial_folder << "); an empty line confirms, an empty line or end of input before any path cancels:" << std::endl;
  }
  std::vector<std::string> names;
  std::string line;
  while (std::getline(input, line)) {
    // Dropping a trailing '\r' gives clean names from CRLF input, and a bare "\r" line counts as
    // empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    // Each path is joined to the initial folder, while an absolute path stays as typed.
    names.push_back(PathText::Combine(initial_folder, line));
    if (!multiselect) break;
  }
  if (names.empty()) return std::nullopt;
  return names;
}

}  // namespace Tolvar::Vexl::IFC::Application
