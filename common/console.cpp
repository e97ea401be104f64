/*
 * Sends console lines either to standard output or, for a thread that has set a hold, into that
 * thread's string, where they wait for WriteHeldLines. WriteLine goes through WriteProgressLine
 * and adds a flush only when nothing is held. The rest flushes, resets colour and waits for one
 * key.
 */
#include "common/console.h"

#include <termios.h>
#include <unistd.h>

#include <time.h>

#include <cstdio>

namespace Tolvar::Vexl::IFC::Console {

namespace {
// Per thread, so one thread's hold leaves other threads writing directly; null means no hold.
thread_local std::string* held_lines = nullptr;
}  // namespace

void WriteProgressLine(std::string_view text) {
  if (held_lines != nullptr) {
    held_lines->append(text).push_back('\n');
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

void WriteLine(std::string_view text) {
  WriteProgressLine(text);
  if (held_lines == nullptr) std::fflush(stdout);
}

void HoldLinesOfThisThread(std::string* lines) { held_lines = lines; }

void WriteHeldLines(std::string_view lines) {
  std::fwrite(lines.data(), 1, lines.size(), stdout);
  std::fflush(stdout);
}

void Flush() { std::fflush(stdout); }

void FlushFromSignalHandler() {
  // A thread that writes holds the stream's lock for the few microseconds of one line.
  constexpr int kAttempts = 100;
  constexpr timespec kWait{0, 1'000'000};
  // At most 100 tries 1 ms apart, about 0.1 s in all; after that it gives up without flushing.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (ftrylockfile(stdout) == 0) {
      fflush_unlocked(stdout);
      funlockfile(stdout);
      return;
    }
    nanosleep(&kWait, nullptr);
  }
}

void ResetColor() {
  if (isatty(STDOUT_FILENO) == 1) {
    std::fputs("\x1b[0m", stdout);
    std::fflush(stdout);
  }
}

void ReadKey() {
  Flush();
  if (isatty(STDIN_FILENO) != 1) return;
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~ICANON);  // one key, not a whole line; echo stays on
  // With VMIN 1 and VTIME 0, read blocks until exactly one byte arrives.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  char key = 0;
  [[maybe_unused]] const ssize_t n = read(STDIN_FILENO, &key, 1);
  // The saved settings come back whatever read returned.
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace Tolvar::Vexl::IFC::Console
