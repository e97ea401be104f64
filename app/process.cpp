#include "app/process.h"

#include <unistd.h>

#include <cstdio>
#include <thread>

namespace Tolvar::Vexl::IFC::Application::Process {

void Sleep(std::chrono::milliseconds duration) {
  std::fflush(stdout);  // what the run printed shows during the pause
  std::this_thread::sleep_for(duration);
}

void Terminate(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status & 0xFF);
}

}  // namespace Tolvar::Vexl::IFC::Application::Process
