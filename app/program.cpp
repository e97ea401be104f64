/*
 * Drives one conversion. It installs the fatal-signal handlers, collects .ifc inputs from the
 * arguments or a file dialog, and parses each into a model configuration. It then writes the scene
 * file while DataExportThread, started from the exporter's id-assignment callback, produces the
 * data file alongside it. Every way out pauses and ends through Process::Terminate with status -1;
 * exceptions from Run reach Main, which reports them through Exit.
 */
#include "app/program.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/base_path.h"
#include "app/data_export_thread.h"
#include "app/fatal_signals.h"
#include "app/open_file_dialog.h"
#include "app/path_text.h"
#include "app/process.h"
#include "common/console.h"
#include "common/errors.h"
#include "common/export_contracts.h"
#include "export_data/ifc_data_exporter_json.h"
#include "export_vexl/ifc_to_vexl_exporter.h"
#include "model/ifc_model.h"

namespace Tolvar::Vexl::IFC::Application {

namespace {

using Implementations::IFC::DefaultInfcToVexlModelExportConfiguration;
using Implementations::IFC::ExportConfigurations;
using Implementations::IFC::IfcModel;
using Implementations::IFC::IfcToVexlExporter;

constexpr std::chrono::milliseconds kPause{5000};
constexpr int kExitStatus = -1;

// A regular file (or a symbolic link to one) exists at `path`. A FIFO, socket or device is no
// model: opening one for reading may block for ever.
bool FileExists(const std::string& path) {
  std::error_code error;
  // The error_code overload reports a missing or unreadable path as false instead of throwing.
  return std::filesystem::is_regular_file(path, error);
}

// Accepts the arguments that end with ".ifc" and name an existing file, in their order.
std::vector<std::string> AcceptedArguments(const std::vector<std::string>& args) {
  std::vector<std::string> paths;
  for (const std::string& arg : args) {
    if (arg.ends_with(".ifc") && FileExists(arg)) paths.push_back(arg);
  }
  return paths;
}

// Shows the open-file dialog and returns the chosen names with the ".ifc" extension; ends the
// run when the dialog is not confirmed.
std::vector<std::string> ChooseFilesInDialog() {
  OpenFileDialog dialog;
  // NativeFolder turns this drive root into "/" on this platform.
  dialog.InitialDirectory = "c:\\";
  dialog.Filter = "ifc files (*.ifc)|*.ifc";
  dialog.Multiselect = true;
  dialog.RestoreDirectory = true;
  if (dialog.ShowDialog() != DialogResult::OK) {
    Console::WriteLine("No ifc files given.");
    Process::Sleep(kPause);
    Console::ReadKey();
    // Terminate never returns, so the code below runs only after a confirmed choice.
    Process::Terminate(kExitStatus);
  }
  std::vector<std::string> paths;
  for (const std::string& name : dialog.FileNames()) {
    // Names without the exact ".ifc" extension are dropped, so the result may be empty and end the
    // run below.
    if (Program::HasIfcExtension(name)) paths.push_back(name);
  }
  return paths;
}

[[noreturn]] void Run(const std::vector<std::string>& args) {
  IfcToVexlExporter exporter;
  ExportConfigurations configurations;
  std::vector<std::string> paths = AcceptedArguments(args);

  if (paths.empty()) {
    Console::WriteLine("No .ifc file given, please specify an IFC file.");
    paths = ChooseFilesInDialog();
  }

  for (const std::string& path : paths) {
    Console::WriteLine("Will parse " + path);
    auto model = std::make_shared<IfcModel>(path);
    Console::WriteLine("Parsed " + path);
    configurations.push_back(std::make_shared<DefaultInfcToVexlModelExportConfiguration>(std::move(model)));
  }

  if (configurations.empty()) {
    Console::WriteLine(
        "Expected at least 1 path to a valid.ifc file.\n"
        "You can drag and drop one or more .ifc files onto the .exe to start the conversion process.");
    Process::Sleep(kPause);
    Process::Terminate(kExitStatus);
  }

  // The base path follows the first model's file path and counts all configurations; two inputs
  // give "... + 1 more".
  const std::string base_path = OutputBasePath(configurations.front()->Model().FilePath(), configurations.size());
  Console::WriteLine("Will start creating a .vexl file.");
  // Declared before the export so that, if Export throws, its destructor settles the scene as
  // failed and joins the worker during unwinding.
  DataExportThread data_export(base_path, configurations);
  exporter.Export(base_path, configurations, &Program::PrintProgress,
                  [&](const auto& assignments) { data_export.Start(assignments); });
  // This is reached only after Export returns; an exception from Export skips it, so no data file
  // is created.
  data_export.SceneWritten();
  Console::ResetColor();
  Console::WriteLine(".vexl file created, will now start creating _data.json");
  // Finish prints the worker's held console lines after the scene's and rethrows the worker's
  // error into Main.
  data_export.Finish();
  Console::WriteLine("Done.\n" + base_path + ".vexl\n" + base_path + "_data.json");
  Process::Sleep(kPause);
  Process::Terminate(kExitStatus);
}

}  // namespace

void Program::Main(const std::vector<std::string>& args) {
  FatalSignals::Install();
  try {
    Run(args);
  } catch (const std::exception& error) {
    // The message is followed by StackTraceOf's text for the error, and the key wait is kept.
    Exit(std::string(error.what()) + "\n" + StackTraceOf(error), false);
  } catch (...) {
    Exit("An error without a message ended the run.\n", false);
  }
}

void Program::Exit(const std::string& message, bool skipKeyWait) {
  Console::WriteLine(message);
  Process::Sleep(kPause);
  if (!skipKeyWait) Console::ReadKey();
  Process::Terminate(kExitStatus);
}

bool Program::HasIfcExtension(const std::string& fileName) { return PathText::ExtensionOf(fileName) == ".ifc"; }

void Program::PrintProgress(std::int32_t current, std::int32_t total, const std::optional<std::string>& ifcId,
                            std::int32_t numberOfPositions) {
  // A missing id prints as empty text.
  Console::WriteProgressLine(fmt::format("processing id: {} consisting of {} points | {} of {}", ifcId.value_or(""),
                                 numberOfPositions, current, total));
}

}  // namespace Tolvar::Vexl::IFC::Application
