/*
 * Runs the JSON data export on a worker thread that blocks before creating its file until the
 * scene outcome is settled, and joins it in Finish. Start launches Run, which calls ExportData
 * with AwaitScene as its hook. SceneWritten or the destructor set the shared scene state under the
 * mutex and wake that hook.
 */
#include "app/data_export_thread.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "common/console.h"

namespace Tolvar::Vexl::IFC::Application {

using Implementations::IFC::ExportConfigurations;
using Implementations::IFC::IIfcToVexlExporterExportResult;

DataExportThread::DataExportThread(std::string basePath, const ExportConfigurations& configurations)
    : base_path_(std::move(basePath)), configurations_(configurations) {}

DataExportThread::~DataExportThread() {
  if (!thread_.joinable()) return;
  // Settling as failed makes a waiting AwaitScene throw Abandoned, so the join cannot hang.
  Settle(Scene::kFailed);
  thread_.join();
}

void DataExportThread::Start(std::shared_ptr<const IIfcToVexlExporterExportResult> result) {
  // A second Start is ignored and keeps the first assignments.
  if (result_) return;
  result_ = std::move(result);
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread: Finish runs the export in order, as without this class.
  }
}

void DataExportThread::SceneWritten() { Settle(Scene::kWritten); }

void DataExportThread::Finish() {
  if (!result_) throw std::logic_error("The data export was never given the scene's id assignments.");
  // No joinable thread means thread creation failed, so the export runs here synchronously.
  if (!thread_.joinable()) {
    exporter_.ExportData(base_path_, configurations_, *result_);
    return;
  }
  thread_.join();
  Console::WriteHeldLines(std::exchange(held_lines_, {}));
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void DataExportThread::Run() noexcept {
  Console::HoldLinesOfThisThread(&held_lines_);
  try {
    exporter_.ExportData(base_path_, configurations_, *result_, [this] { AwaitScene(); });
  } catch (const Abandoned&) {
  } catch (...) {
    error_ = std::current_exception();
  }
  Console::HoldLinesOfThisThread(nullptr);
}

void DataExportThread::AwaitScene() {
  std::unique_lock lock(mutex_);
  scene_settled_.wait(lock, [this] { return scene_ != Scene::kWriting; });
  // Abandoned unwinds the export before it creates the data file, and Run swallows it.
  if (scene_ == Scene::kFailed) throw Abandoned{};
}

void DataExportThread::Settle(Scene scene) {
  {
    std::lock_guard lock(mutex_);
    scene_ = scene;
  }
  scene_settled_.notify_all();
}

}  // namespace Tolvar::Vexl::IFC::Application
