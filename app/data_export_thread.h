#pragma once

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/export_contracts.h"
#include "export_data/ifc_data_exporter_json.h"

namespace Tolvar::Vexl::IFC::Application {

// The data export on a thread of its own, started as soon as the scene export has fixed the
// visual ids, so that it runs while the scene file is compressed and written. It reads only the
// finished items and the id assignments, and the scene export makes no engine call meanwhile,
// so the engine still sees one caller at a time. The run's output stays as if the two ran one
// after the other: the export's console lines are held and go out in Finish, after the scene's;
// the data file is created only once SceneWritten is called, so a scene export that fails leaves
// an existing data file as it was.
class DataExportThread {
 public:
  DataExportThread(std::string basePath, const Implementations::IFC::ExportConfigurations& configurations);
  // When started and not finished: tells the export that the scene failed and waits for it to end.
  ~DataExportThread();
  DataExportThread(const DataExportThread&) = delete;
  DataExportThread& operator=(const DataExportThread&) = delete;

  // Starts the export on the result's id assignments (once). Where no thread can be had, the
  // export runs in Finish instead.
  void Start(std::shared_ptr<const Implementations::IFC::IIfcToVexlExporterExportResult> result);
  // The scene file is written: the export may create the data file.
  void SceneWritten();
  // Waits for the export (or runs it here when it was not started), writes its held console
  // lines and rethrows its error.
  void Finish();

 private:
  enum class Scene { kWriting, kWritten, kFailed };
  struct Abandoned {};  // thrown inside the export when the scene failed

  void Run() noexcept;
  void AwaitScene();
  void Settle(Scene scene);

  std::string base_path_;
  const Implementations::IFC::ExportConfigurations& configurations_;
  Implementations::IFC::IfcDataExporterJson exporter_;
  std::shared_ptr<const Implementations::IFC::IIfcToVexlExporterExportResult> result_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable scene_settled_;
  Scene scene_ = Scene::kWriting;
  std::string held_lines_;
  std::exception_ptr error_;
};

}  // namespace Tolvar::Vexl::IFC::Application
