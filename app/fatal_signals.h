#pragma once

// The signal dispositions of a conversion run.
namespace Tolvar::Vexl::IFC::Application::FatalSignals {

// Call once, early in the run, on the main thread. Afterwards:
// - SIGPIPE is ignored: standard output into a closed pipe makes console writes fail quietly
//   instead of ending the process, and the conversion goes on to its files and its ending.
// - SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, wherever they arise (most likely inside the IFC
//   engine, on a file that breaks it), end the run the way an error does: a fixed message and a
//   stack trace on standard output, the pause, the key wait on an interactive console, and exit
//   status 255. The handler runs on an alternate stack of its own, so that a stack overflow of
//   the main thread is caught too (other threads have no alternate stack: an overflow there still
//   ends the process at once). It uses only async-signal-safe calls; the trace is best effort.
void Install();

}  // namespace Tolvar::Vexl::IFC::Application::FatalSignals
