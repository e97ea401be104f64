/*
 * Picks input files either through zenity, when a graphical session and the executable are found,
 * or by reading paths from standard input. ShowDialog converts the initial folder, parses the
 * filter text for zenity, and stores the chosen names in file_names_. It clears that list first,
 * so a cancel leaves it empty.
 */
#include "app/open_file_dialog.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <iostream>

#include "app/terminal_file_selection.h"
#include "app/zenity_file_selection.h"

namespace Tolvar::Vexl::IFC::Application {

namespace {

bool IsSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = text.find(separator, begin);
    // With no separator left, end is npos and substr takes the rest, so "a||b" yields "a", "",
    // "b", and an empty text yields one empty part.
    parts.push_back(text.substr(begin, end - begin));
    if (end == std::string::npos) return parts;
    begin = end + 1;
  }
}

}  // namespace

std::vector<FileFilter> ParseFileFilter(const std::string& filter) {
  std::vector<FileFilter> filters;
  if (filter.empty()) return filters;
  const std::vector<std::string> parts = Split(filter, '|');
  // Parts are taken two at a time, so "a|*.x|b" gives one filter and drops the lone "b".
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    FileFilter entry{parts[i], {}};
    for (std::string& pattern : Split(parts[i + 1], ';')) {
      if (!pattern.empty()) entry.Patterns.push_back(std::move(pattern));
    }
    filters.push_back(std::move(entry));
  }
  return filters;
}

std::string NativeFolder(const std::string& folder) {
  const bool drive_root = folder.size() >= 3 && std::isalpha(static_cast<unsigned char>(folder[0])) &&
                          folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/');
  if (!drive_root) return folder;
  // For "c:\models\x" this gives "/models/x"; any drive letter maps to the root.
  std::string native = "/" + folder.substr(3);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

DialogResult OpenFileDialog::ShowDialog() {
  file_names_.clear();
  const std::string folder = NativeFolder(InitialDirectory);
  std::optional<std::vector<std::string>> chosen;
  const std::optional<std::string> zenity =
      (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) ? FindZenity() : std::nullopt;
  if (zenity) {
    chosen = RunZenity(*zenity, ZenityArguments(folder, ParseFileFilter(Filter), Multiselect));
  } else {
    // Instructions only for a person at a terminal; piped input gets none.
    std::ostream* prompt = ::isatty(STDIN_FILENO) == 1 ? &std::cout : nullptr;
    chosen = SelectFilesOnTerminal(std::cin, prompt, folder, Multiselect);
  }
  // A failed or empty zenity selection, or no path typed on the terminal, cancels.
  if (!chosen) return DialogResult::Cancel;
  file_names_ = std::move(*chosen);
  return DialogResult::OK;
}

}  // namespace Tolvar::Vexl::IFC::Application
