#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Tolvar::Vexl::IFC::Application {

// The console front end: one conversion run from the command line to the end of the process.
class Program {
 public:
  Program() = delete;

  // Runs one conversion of the .ifc files named by `args` (the command-line arguments without the
  // program name), or of files chosen in the open-file dialog when no argument is accepted. Never
  // returns: every way out pauses and then ends the process with status -1 (255).
  [[noreturn]] static void Main(const std::vector<std::string>& args);

  // Writes `message` as one console line, pauses, waits for a key press unless `skipKeyWait` is
  // set, and ends the process with status -1 (255).
  [[noreturn]] static void Exit(const std::string& message, bool skipKeyWait);

  // True when the extension of `fileName` (from the last dot of its last component) is exactly
  // ".ifc"; letter case counts.
  static bool HasIfcExtension(const std::string& fileName);

  // The progress callback of the scene export: writes one line
  // "processing id: ID consisting of N points | CURRENT of TOTAL".
  static void PrintProgress(std::int32_t current, std::int32_t total, const std::optional<std::string>& ifcId,
                            std::int32_t numberOfPositions);
};

}  // namespace Tolvar::Vexl::IFC::Application
