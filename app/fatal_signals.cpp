#include "app/fatal_signals.h"

#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>

#include "common/console.h"

namespace Tolvar::Vexl::IFC::Application::FatalSignals {
namespace {

// Room for the handler, its trace and the unwinder, also when the main stack is exhausted.
constexpr std::size_t kAlternateStackBytes = std::size_t{256} << 10;
constexpr int kMaxFrames = 64;
constexpr int kExitStatus = 255;  // -1 in the platform's 8 bits, as on every other ending
constexpr timespec kPause{5, 0};

struct FatalSignal {
  int number;
  const char* name;
  const char* meaning;
};

constexpr FatalSignal kFatalSignals[] = {
    {SIGSEGV, "SIGSEGV", "invalid memory access or stack overflow"},
    {SIGBUS, "SIGBUS", "bad memory access"},
    {SIGFPE, "SIGFPE", "arithmetic fault"},
    {SIGILL, "SIGILL", "illegal instruction"},
    {SIGABRT, "SIGABRT", "abort"},
};

alignas(16) char g_alternate_stack[kAlternateStackBytes];

// The thread that handles the first fatal signal (0 before any); a second fault on that thread
// (inside the handler) skips to the ending, another thread's fault waits for the ending.
std::atomic<long> g_handling_thread{0};
std::atomic<bool> g_trace_started{false};

void WriteAll(const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(STDOUT_FILENO, text, length);
    if (written <= 0) return;  // a closed or full output: the ending goes on without it
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

void WriteText(const char* text) { WriteAll(text, std::strlen(text)); }

// The frame number as the error reports of the run write it: right-aligned in two places.
void WriteFrameNumber(int frame) {
  char text[8];
  std::size_t at = sizeof text;
  text[--at] = ' ';
  text[--at] = '#';
  int rest = frame;
  do {
    text[--at] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest > 0 && at > 1);
  while (sizeof text - at < 4) text[--at] = ' ';
  WriteAll(text + at, sizeof text - at);
}

// backtrace_symbols_fd writes each frame without allocating; the unwinder was loaded at install.
void WriteStackTrace() {
  void* frames[kMaxFrames];
  const int count = backtrace(frames, kMaxFrames);
  for (int frame = 0; frame < count; ++frame) {
    WriteFrameNumber(frame);
    backtrace_symbols_fd(&frames[frame], 1, STDOUT_FILENO);
  }
}

[[noreturn]] void EndRun() {
  timespec rest = kPause;
  while (nanosleep(&rest, &rest) != 0) {
  }
  Console::ReadKey();
  _exit(kExitStatus);
}

void OnFatalSignal(int number) {
  const long thread = syscall(SYS_gettid);
  long expected = 0;
  if (!g_handling_thread.compare_exchange_strong(expected, thread)) {
    if (expected != thread) {
      for (;;) pause();  // the first thread's handler ends the process
    }
    if (g_trace_started.load()) EndRun();  // a fault inside the trace: end without it
    _exit(kExitStatus);                     // a fault while ending: end at once
  }

  const FatalSignal* fatal = nullptr;
  for (const FatalSignal& known : kFatalSignals) {
    if (known.number == number) fatal = &known;
  }
  Console::FlushFromSignalHandler();  // the progress lines before the message, in their order
  WriteText("The conversion was ended by a fatal error (");
  WriteText(fatal != nullptr ? fatal->name : "signal");
  WriteText(": ");
  WriteText(fatal != nullptr ? fatal->meaning : "unexpected");
  WriteText(").\n");
  g_trace_started = true;
  WriteStackTrace();
  EndRun();
}

}  // namespace

void Install() {
  signal(SIGPIPE, SIG_IGN);

  stack_t stack{};
  stack.ss_sp = g_alternate_stack;
  stack.ss_size = sizeof g_alternate_stack;
  sigaltstack(&stack, nullptr);

  // The first backtrace loads the unwinder (which allocates): do it now, not in the handler.
  void* frame = nullptr;
  backtrace(&frame, 1);

  struct sigaction action {};
  action.sa_handler = &OnFatalSignal;
  sigemptyset(&action.sa_mask);
  // SA_NODEFER: a fault inside the handler enters it again (and ends the run) instead of
  // having the kernel kill the process without its ending.
  action.sa_flags = SA_ONSTACK | SA_NODEFER;
  for (const FatalSignal& fatal : kFatalSignals) sigaction(fatal.number, &action, nullptr);
}

}  // namespace Tolvar::Vexl::IFC::Application::FatalSignals
