#pragma once
// A fresh temporary folder for one test. The name carries the process id, so test runs of
// several build trees on one machine never share a folder.

#include <unistd.h>

#include <filesystem>
#include <string>

namespace Tolvar::Vexl::IFC::Testing {

inline std::filesystem::path FreshTempFolder(const std::string& name) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace Tolvar::Vexl::IFC::Testing
