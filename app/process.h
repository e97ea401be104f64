#pragma once

#include <chrono>

// The process services of the front end.
namespace Tolvar::Vexl::IFC::Application::Process {

// Blocks the calling thread for `duration`.
// Flushes standard output first, so that what the run printed shows during the pause.
void Sleep(std::chrono::milliseconds duration);

// Flushes the standard streams and ends the current process at once with `status` (reduced to
// the platform's 8 bits: -1 becomes 255). No destructor runs and nothing returns to the caller.
[[noreturn]] void Terminate(int status);

}  // namespace Tolvar::Vexl::IFC::Application::Process
