#pragma once

#include <string>
#include <string_view>

namespace Tolvar::Vexl::IFC::Console {

// Writes `text` as one console line: a "\n" inside it is a plain line feed, and the line ends with
// the platform's line end. Flushed at once, together with any progress lines before it, so that
// what the run says shows when it says it.
void WriteLine(std::string_view text);

// Writes one progress line like WriteLine, without flushing: a large model prints tens of
// thousands of them, and a write call per line costs seconds when the output is a pipe. They go
// out in the order written, when the stream's buffer fills and before any other line, the pause,
// a prompt or the end of the process.
void WriteProgressLine(std::string_view text);

// From now on the calling thread's lines (WriteLine, WriteProgressLine) are appended to `*lines`,
// each with its line end, instead of going out; a null pointer ends that. Lets work that runs
// beside other output keep its lines for later, in their order. `*lines` must outlive the hold.
void HoldLinesOfThisThread(std::string* lines);

// Writes text made of whole lines (as held by HoldLinesOfThisThread) and flushes.
void WriteHeldLines(std::string_view lines);

// Sends out what the console holds.
void Flush();

// The same from a fatal-signal handler: flushes only when no other thread is inside a write of
// the standard output (waiting a moment for it to leave), so that it never blocks for ever.
void FlushFromSignalHandler();

// Resets the terminal's text colours; writes the reset sequence only when standard output is a
// terminal, so redirected output stays plain text.
void ResetColor();

// Waits for one key press and echoes it, only when standard input is a terminal.
void ReadKey();

}  // namespace Tolvar::Vexl::IFC::Console
