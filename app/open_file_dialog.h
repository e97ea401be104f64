#pragma once

#include <string>
#include <vector>

namespace Tolvar::Vexl::IFC::Application {

enum class DialogResult { OK, Cancel };

// One file-type filter of a filter text: a description and its name patterns.
struct FileFilter {
  std::string Description;
  std::vector<std::string> Patterns;
};

// Parses a filter text of the form "description|pattern;pattern|description|pattern": pairs of a
// description and a ';'-separated list of patterns, all separated by '|'. A trailing description
// without patterns is dropped.
std::vector<FileFilter> ParseFileFilter(const std::string& filter);

// Turns an initial folder into a folder of this platform: a drive root such as "c:\" is the
// file-system root "/", backslashes below it become '/'; other texts stay as they are.
std::string NativeFolder(const std::string& folder);

// Asks the user for files to open. With a graphical session (DISPLAY or WAYLAND_DISPLAY set) and
// zenity on the PATH, zenity's file selection is shown; otherwise the names are asked on the
// terminal (see terminal_file_selection.h). Settings are read when ShowDialog runs.
class OpenFileDialog {
 public:
  std::string InitialDirectory;
  std::string Filter;
  bool Multiselect = false;
  // The current folder is never changed by either way of asking, so it is restored trivially.
  bool RestoreDirectory = false;

  // OK when the user chose at least one file; the chosen names are then in FileNames(), in the
  // order in which they were chosen.
  DialogResult ShowDialog();
  const std::vector<std::string>& FileNames() const { return file_names_; }

 private:
  std::vector<std::string> file_names_;
};

}  // namespace Tolvar::Vexl::IFC::Application
