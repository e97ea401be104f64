// In-process timing of one conversion, phase by phase, through the classes the program uses:
//   open   the engine's two openings of the file (header only, then with the schema), as the
//          model's load does them, timed on their own and closed again (the first of two
//          timings, which pays for any first-time work of the engine such as reading the schema);
//   tree   the IfcModel constructor (it opens the file once more, then builds the item tree and
//          triangulates every item) minus the time of a warm opening;
//   scene  IfcToVexlExporter::Export;
//   data   IfcDataExporterJson::ExportData.
// It also counts the items, the items with vertices and the triangles of the loaded models.
//
// usage: pipeline_bench INPUT.ifc OUTPUT_BASE RESULT.json
// Writes OUTPUT_BASE.vexl and OUTPUT_BASE_data.json, and one JSON object with the figures to
// RESULT.json, also when a phase fails: then the phases that ran, the failed phase and its
// message. Exit status 0 when every phase ran, 1 otherwise. Run by scripts/bench, never by ctest.

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "common/export_contracts.h"
#include "export_data/ifc_data_exporter_json.h"
#include "export_vexl/ifc_to_vexl_exporter.h"
#include "model/ifc_geometry.h"
#include "model/ifc_model.h"

namespace {

namespace fs = std::filesystem;
using namespace Tolvar::Vexl::IFC;
using Implementations::IFC::IfcModel;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

fs::path executableFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// UTF-8 to UTF-16 for the engine's C boundary; the input is our own path text, taken as valid.
std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < text.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    if (code < 0x10000) {
      out.push_back(static_cast<char16_t>(code));
    } else {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    }
  }
  return out;
}

std::string toUtf8(const char16_t* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) {
    const auto unit = static_cast<char32_t>(*text);
    if (unit < 0x80) out.push_back(static_cast<char>(unit));  // header schema names are ASCII
  }
  return out;
}

// The schema file the model picks for a header schema text (same rules, same order).
std::optional<std::string> schemaFileFor(const std::string& schema) {
  const auto has = [&](std::string_view part) { return schema.find(part) != std::string::npos; };
  if (has("IFC2x4") || has("IFC2X4")) return "IFC4_ADD2.exp";
  if (has("IFC2")) return "IFC2X3_TC1.exp";
  if (has("IFC4x2") || has("IFC4X2")) return "IFC4.exp";
  if (has("IFC4x") || has("IFC4X")) return "IFC4X1.exp";
  if (has("IFC4")) return "IFC4_ADD2.exp";
  return std::nullopt;
}

// Times the engine's openings of one file, as the model's load makes them.
class EngineOpenTimer {
 public:
  EngineOpenTimer() {
    const fs::path library = executableFolder() / "ifcengine" / "libifcengine.so";
    library_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) throw std::runtime_error("cannot load " + library.string());
    bind(set_string_unicode_, "setStringUnicode");
    bind(open_, "sdaiOpenModelBNUnicode");
    bind(close_, "CloseModel");
    bind(header_item_, "GetSPFFHeaderItem");
  }
  EngineOpenTimer(const EngineOpenTimer&) = delete;
  EngineOpenTimer& operator=(const EngineOpenTimer&) = delete;
  ~EngineOpenTimer() { dlclose(library_); }

  // Seconds of both openings together; throws when the engine cannot open the file.
  double time(const std::string& path) {
    const std::u16string file = toUtf16(path);
    const auto start = Clock::now();
    set_string_unicode_(1);
    const std::int64_t header_model = open_(0, file.c_str(), nullptr);
    if (header_model <= 0) throw std::runtime_error("the engine cannot open " + path);
    const char16_t* schema_text = nullptr;
    header_item_(header_model, 9, 0, 11, &schema_text);
    const auto schema_file = schemaFileFor(toUtf8(schema_text));
    close_(header_model);
    if (!schema_file) throw std::runtime_error("no schema for the file header");
    const std::u16string schema = toUtf16((executableFolder() / "ifcengine" / "schemas" / *schema_file).string());
    const std::int64_t model = open_(0, file.c_str(), schema.c_str());
    const double seconds = secondsSince(start);
    if (model <= 0) throw std::runtime_error("the engine cannot open " + path + " with its schema");
    close_(model);
    return seconds;
  }

 private:
  template <typename Function>
  void bind(Function*& target, const char* name) {
    target = reinterpret_cast<Function*>(dlsym(library_, name));
    if (target == nullptr) throw std::runtime_error(std::string("the engine lacks ") + name);
  }

  void* library_ = nullptr;
  std::int64_t (*set_string_unicode_)(std::int64_t) = nullptr;
  std::int64_t (*open_)(std::int64_t, const char16_t*, const char16_t*) = nullptr;
  std::int64_t (*close_)(std::int64_t) = nullptr;
  std::int64_t (*header_item_)(std::int64_t, std::int64_t, std::int64_t, std::int64_t, const char16_t**) = nullptr;
};

// Constructs the model; a template so that this file builds while the model class is still an
// unfinished (abstract) placeholder.
template <typename Model>
std::shared_ptr<Models::IFC::IIfcModel> loadModel(const std::string& path) {
  if constexpr (std::is_abstract_v<Model>) {
    throw std::runtime_error("IfcModel is not implemented yet");
  } else {
    return std::make_shared<Model>(path);
  }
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
      for (const auto& face : geometry->Faces) counts.triangles += static_cast<std::int64_t>(face.size() / 3);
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
    EngineOpenTimer timer;
    report.real("open_s", timer.time(input));
    const double warm_open_seconds = timer.time(input);

    phase = "tree";
    auto start = Clock::now();
    auto model = loadModel<IfcModel>(input);
    report.real("tree_s", std::max(0.0, secondsSince(start) - warm_open_seconds));
    const Counts counts = countGeometry(*model);
    report.number("items", counts.items);
    report.number("items_with_geometry", counts.items_with_geometry);
    report.number("vertices", counts.vertices);
    report.number("triangles", counts.triangles);

    ExportConfigurations configurations{std::make_shared<DefaultInfcToVexlModelExportConfiguration>(model)};
    phase = "scene";
    start = Clock::now();
    const auto result = IfcToVexlExporter().Export(output_base, configurations, [](auto...) {});
    report.real("scene_s", secondsSince(start));

    phase = "data";
    start = Clock::now();
    IfcDataExporterJson().ExportData(output_base, configurations, *result);
    report.real("data_s", secondsSince(start));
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
