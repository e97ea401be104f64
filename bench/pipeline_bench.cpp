// In-process timing of one conversion, phase by phase, through the classes the program uses:
//   open   the engine's two openings of the file (header only, then with the schema), as the
//          model's load does them, timed on their own and closed again (the first of two
//          timings, which pays for loading the library and any first-time work of the engine);
//   tree   the IfcModel constructor (it opens the file once more, then builds the item tree and
//          triangulates every item) minus the time of a warm opening;
//   scene  IfcToVexlExporter::Export, with the data export running beside its writing of the file
//          as in the program (DataExportThread);
//   data   the rest of the data export once the scene file is written.
// It also counts the items, the items with vertices and the triangles of the loaded models, and
// records the peak resident memory so far after each phase (which phase sets the peak).
//
// usage: pipeline_bench INPUT.ifc OUTPUT_BASE RESULT.json
// Writes OUTPUT_BASE.vexl and OUTPUT_BASE_data.json, and one JSON object with the figures to
// RESULT.json, also when a phase fails: then the phases that ran, the failed phase and its
// message. Exit status 0 when every phase ran, 1 otherwise. Run by scripts/bench, never by ctest.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/data_export_thread.h"
#include "common/export_contracts.h"
#include "export_data/ifc_data_exporter_json.h"
#include "export_vexl/ifc_to_vexl_exporter.h"
#include "model/engine_text.h"
#include "model/ifc_engine_wrapper.h"
#include "model/ifc_geometry.h"
#include "model/ifc_model.h"

namespace {

using namespace Tolvar::Vexl::IFC;
using Implementations::IFC::IfcModel;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times the engine's openings of one file, made as the model's load makes them, through the
// program's own bindings.
double timeEngineOpen(const std::string& path) {
  using Implementations::IFC::IfcEngineWrapper;
  namespace EngineText = Implementations::IFC::EngineText;
  const std::u16string file = EngineText::ToUtf16(path);
  const auto start = Clock::now();
  IfcEngineWrapper::setStringUnicode(1);
  const std::int64_t header_model = IfcEngineWrapper::sdaiOpenModelBNUnicode(0, file.c_str(), nullptr);
  if (header_model <= 0) throw std::runtime_error("the engine cannot open " + path);
  const auto version = IfcModel::GetHeaderVersion(header_model);
  IfcEngineWrapper::CloseModel(header_model);
  const auto schema_path = version ? IfcModel::GetSchemaPathForVersionString(*version) : std::nullopt;
  if (!schema_path) throw std::runtime_error("no schema for the file header");
  const std::u16string schema = EngineText::ToUtf16(*schema_path);
  const std::int64_t model = IfcEngineWrapper::sdaiOpenModelBNUnicode(0, file.c_str(), schema.c_str());
  const double seconds = secondsSince(start);
  if (model <= 0) throw std::runtime_error("the engine cannot open " + path + " with its schema");
  IfcEngineWrapper::CloseModel(model);
  return seconds;
}

struct Counts {
  std::int64_t items = 0;
  std::int64_t items_with_geometry = 0;
  std::int64_t vertices = 0;
  std::int64_t triangles = 0;
};

Counts countGeometry(const Models::IFC::IIfcModel& model) {
  Counts counts;
  for (const auto& [type_name, items] : model.ItemsByType()) {
    for (const auto& item : items) {
      ++counts.items;
      const auto* geometry = item->Geometry();
      if (geometry == nullptr || geometry->Vertices.empty()) continue;
      ++counts.items_with_geometry;
      counts.vertices += static_cast<std::int64_t>(geometry->Vertices.size());
      for (std::size_t face = 0; face < geometry->FaceCount(); ++face) {
        counts.triangles += static_cast<std::int64_t>(geometry->Face(face).size() / 3);
      }
    }
  }
  return counts;
}

double peakRssMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

std::string jsonText(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

class Report {
 public:
  void real(std::string_view key, double value) { fields_.push_back(fmt::format("\"{}\":{:.4f}", key, value)); }
  void number(std::string_view key, std::int64_t value) { fields_.push_back(fmt::format("\"{}\":{}", key, value)); }
  void text(std::string_view key, std::string_view value) {
    fields_.push_back(fmt::format("\"{}\":{}", key, jsonText(value)));
  }
  void write(const std::string& path) const {
    std::ofstream out(path, std::ios::trunc);
    out << '{';
    for (std::size_t i = 0; i < fields_.size(); ++i) out << (i == 0 ? "" : ",") << fields_[i];
    out << "}\n";
  }

 private:
  std::vector<std::string> fields_;
};

int run(const std::string& input, const std::string& output_base, Report& report) {
  using namespace Implementations::IFC;
  const char* phase = "open";
  try {
    // The first opening pays for the engine's first-time work, as the program's does; the model's
    // own opening comes after and may find it done, so the figure taken off the model's time is
    // that of a second, warm opening.
    report.real("open_s", timeEngineOpen(input));
    report.real("rss_after_open_mb", peakRssMegabytes());
    const double warm_open_seconds = timeEngineOpen(input);

    phase = "tree";
    auto start = Clock::now();
    auto model = std::make_shared<IfcModel>(input);
    report.real("tree_s", std::max(0.0, secondsSince(start) - warm_open_seconds));
    report.real("rss_after_tree_mb", peakRssMegabytes());
    const Counts counts = countGeometry(*model);
    report.number("items", counts.items);
    report.number("items_with_geometry", counts.items_with_geometry);
    report.number("vertices", counts.vertices);
    report.number("triangles", counts.triangles);

    ExportConfigurations configurations{std::make_shared<DefaultInfcToVexlModelExportConfiguration>(model)};
    phase = "scene";
    start = Clock::now();
    Application::DataExportThread data_export(output_base, configurations);
    IfcToVexlExporter().Export(output_base, configurations, [](auto...) {},
                               [&](const auto& assignments) { data_export.Start(assignments); });
    data_export.SceneWritten();
    report.real("scene_s", secondsSince(start));
    report.real("rss_after_scene_mb", peakRssMegabytes());

    phase = "data";
    start = Clock::now();
    data_export.Finish();
    report.real("data_s", secondsSince(start));
    report.real("rss_after_data_mb", peakRssMegabytes());
    return 0;
  } catch (const std::exception& error) {
    report.text("failed_phase", phase);
    report.text("error", error.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: pipeline_bench INPUT.ifc OUTPUT_BASE RESULT.json\n", stderr);
    return 2;
  }
  Report report;
  report.text("file", argv[1]);
  const int status = run(argv[1], argv[2], report);
  report.real("peak_rss_mb", peakRssMegabytes());
  report.write(argv[3]);
  return status;
}
