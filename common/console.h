#pragma once

#include <string_view>

namespace Tolvar::Vexl::IFC::Console {

// Writes `text` as one console line: a "\n" inside it is a plain line feed, and the line ends with
// the platform's line end. Flushed at once so that progress shows while the run goes on.
void WriteLine(std::string_view text);

// Resets the terminal's text colours; writes the reset sequence only when standard output is a
// terminal, so redirected output stays plain text.
void ResetColor();

// Waits for one key press and echoes it, only when standard input is a terminal.
void ReadKey();

}  // namespace Tolvar::Vexl::IFC::Console
