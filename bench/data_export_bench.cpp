// Times the data export: building the document from the models and writing the data file.
//
//   data_export_bench                 synthetic in-memory models of several sizes
//   data_export_bench ITEMS           one synthetic model of ITEMS items
//   data_export_bench --model PATH    a real model: the scene export against the data export
//
// Each item of a synthetic model lies in a project / site / building / storey tree and carries
// three property sets of eight properties and four quantities (28 values), with names and values
// of the lengths real models show, a few of them with characters that need escaping. Figures are
// the best of three runs of each step, in one process, so they compare as ratios.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/identifier_digest.h"
#include "export_data/ifc_data_exporter_json.h"
#include "export_data/source_generation_context.h"
#include "export_vexl/ifc_to_vexl_exporter.h"
#include "model/ifc_model.h"
#include "tests/support/fake_model.h"

namespace {

using namespace Tolvar::Vexl::IFC;
using namespace Tolvar::Vexl::IFC::Implementations::IFC;
using Testing::FakeModel;
using Testing::FakeProperty;
using Testing::FakePropertySet;
using Clock = std::chrono::steady_clock;

// The tree is project, site, building and ten storeys. Items cycle through the six classes (i % 6)
// and the storeys (i % 10). For example, i = 7 gives an IfcSlab on storey 7 with GlobalId
// "11000000007KmP6Abc_YuQ", and every i gives a distinct id.
std::shared_ptr<FakeModel> makeModel(int items) {
  auto model = std::make_shared<FakeModel>("/tmp/bench.ifc", IdentifierDigest("bench"));
  model->header_version = "ViewDefinition [CoordinationView]";
  model->file_schemas = {std::string("IFC2X3")};
  auto project = model->Add("IfcProject", "0YvctVUKr0kugbFTf53O9L");
  auto site = model->Add("IfcSite", "20FpTZCqJy2vhVJYtjuIce", project.get());
  auto building = model->Add("IfcBuilding", "2FCZDorxHDT8NI01kdXi8P", site.get());
  std::vector<std::shared_ptr<Testing::FakeItem>> storeys;
  for (int s = 0; s < 10; ++s) {
    storeys.push_back(model->Add("IfcBuildingStorey", "3ZYW59sxj8lei475l7EhLU" + std::to_string(s), building.get()));
    storeys.back()->name = "Storey " + std::to_string(s);
  }
  static const char* kClasses[] = {"IfcWall", "IfcSlab", "IfcDoor", "IfcWindow", "IfcBeam", "IfcColumn"};
  for (int i = 0; i < items; ++i) {
    auto item = model->Add(kClasses[i % 6], "1" + std::to_string(1000000000 + i) + "KmP6Abc_YuQ", storeys[i % 10].get());
    item->name = "Basic Wall:Interior - 138mm Partition (1-hr):" + std::to_string(i);
    for (int p = 0; p < 3; ++p) {
      // The first set is Pset_WallCommon; the other two are "Identity Data 1" and "Identity Data
      // 2".
      auto set = std::make_shared<FakePropertySet>(p == 0 ? "Pset_WallCommon" : "Identity Data " + std::to_string(p));
      for (int k = 0; k < 8; ++k) {
        // Only property 0 holds text: a label with a non-ASCII UTF-8 sequence and angle brackets,
        // which exercises escaping. The other seven are lengths; for i = 2, k = 1 the value is
        // "IfcLengthMeasure(1.250000)", because std::to_string prints six decimals.
        std::string value = k == 0 ? "IfcLabel('Gr\xC3\xBCne Wand <" + std::to_string(i) + ">')"
                                   : "IfcLengthMeasure(" + std::to_string(i * 0.125 + k) + ")";
        set->properties.push_back(std::make_shared<FakeProperty>("Property " + std::to_string(k), std::move(value),
                                                                 "IfcPropertySingleValue"));
      }
      item->property_sets.push_back(set);
    }
    for (int q = 0; q < 4; ++q) {
      item->quantities.push_back(std::make_shared<FakeProperty>("NetSideArea" + std::to_string(q),
                                                                std::to_string(i * 0.5 + q), "IfcQuantityArea"));
    }
  }
  return model;
}

template <class Step>
double bestSeconds(Step step) {
  // The start value is larger than any real timing, so the first run always replaces it.
  double best = 1e30;
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    step();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// No scene export runs here, so one id assignment per item is made from its GlobalId's digest,
// which stands in for what the scene export would return.
void benchModel(int items) {
  auto model = makeModel(items);
  ExportConfigurations configurations{std::make_shared<DefaultInfcToVexlModelExportConfiguration>(model)};
  IfcToVexlExporterExportResult result;
  for (const auto& [key, list] : model->ItemsByType()) {
    for (const auto& item : list) result.IdAssignations().push_back({model->Id(), item->GlobalId(), IdentifierDigest(*item->GlobalId())});
  }
  const IfcDataExporterJson exporter;
  const std::string path = (std::filesystem::temp_directory_path() / "ifc2vexl_data_bench").string();

  std::size_t values = 0;
  // BuildDocument runs three times, and values is taken from the last run. The document is then
  // built once more, outside the timing, so the write step can be timed on its own.
  const double build = bestSeconds([&] { values = exporter.BuildDocument(configurations, result).ElementPropertyValues.size(); });
  const auto document = exporter.BuildDocument(configurations, result);
  const double write = bestSeconds([&] {
    // Each run reopens the file with trunc, so every write starts from an empty file.
    std::ofstream file(path + "_data.json", std::ios::binary | std::ios::trunc);
    SourceGenerationContext::Default().Serialize(document, file);
  });
  // ExportData does build and write in one call, so this figure can be set against build + write.
  const double whole = bestSeconds([&] { IfcDataExporterJson().ExportData(path, configurations, result); });
  // The size is that of the file left by the last ExportData run; the file is removed right after.
  const auto bytes = std::filesystem::file_size(path + "_data.json");
  std::filesystem::remove(path + "_data.json");
  // MB/s is bytes divided by the best write time divided by 1e6, so for example 50e6 bytes in 0.5
  // s gives 100.0 MB/s.
  std::printf("%9d items %10zu values  build %8.3f s  write %8.3f s (%7.1f MB/s)  ExportData %8.3f s  file %8.1f MB\n",
              items, values, build, write, bytes / write / 1e6, whole, bytes / 1e6);
}

// The model is loaded once; the first data export reads the lazy texts from the engine, later ones
// find them kept, so both figures are printed.
void benchRealModel(const std::string& input) {
  auto model = std::make_shared<IfcModel>(input);
  ExportConfigurations configurations{std::make_shared<DefaultInfcToVexlModelExportConfiguration>(model)};
  const std::string base = (std::filesystem::temp_directory_path() / "ifc2vexl_data_bench_model").string();
  const IfcDataExporterJson exporter;
  std::shared_ptr<IIfcToVexlExporterExportResult> result;
  auto start = Clock::now();
  // The scene export also produces the id assignments that the data export needs; the progress
  // callback is ignored.
  result = IfcToVexlExporter().Export(base, configurations, [](auto...) {});
  const double firstScene = std::chrono::duration<double>(Clock::now() - start).count();
  start = Clock::now();
  IfcDataExporterJson().ExportData(base, configurations, *result);
  const double firstData = std::chrono::duration<double>(Clock::now() - start).count();

  // Each timed run replaces result, so the later build and write use the last run's assignments.
  const double scene = bestSeconds([&] { result = IfcToVexlExporter().Export(base, configurations, [](auto...) {}); });
  const double build = bestSeconds([&] { exporter.BuildDocument(configurations, *result); });
  const auto document = exporter.BuildDocument(configurations, *result);
  const double write = bestSeconds([&] {
    std::ofstream file(base + "_data.json", std::ios::binary | std::ios::trunc);
    SourceGenerationContext::Default().Serialize(document, file);
  });
  const double data = bestSeconds([&] { IfcDataExporterJson().ExportData(base, configurations, *result); });
  std::printf("%s\n  items %zu, objects in the scene %zu, values %zu, data file %.1f MB, scene file %.1f MB\n",
              input.c_str(), model->ItemsByType().ItemCount(), result->IdAssignations().size(),
              document.ElementPropertyValues.size(), std::filesystem::file_size(base + "_data.json") / 1e6,
              std::filesystem::file_size(base + ".vexl") / 1e6);
  std::printf("  first run:  scene %.3f s  data %.3f s (engine texts read)\n", firstScene, firstData);
  // The data / scene ratio divides the best full data export by the best scene export.
  std::printf("  best of 3:  scene %.3f s  data %.3f s = build %.3f s + write %.3f s;  data / scene %.2f\n", scene,
              data, build, write, data / scene);
  // Both output files are removed, so repeated runs leave nothing behind in the temporary folder.
  std::filesystem::remove(base + "_data.json");
  std::filesystem::remove(base + ".vexl");
}

}  // namespace

int main(int argc, char** argv) {
  // The --model form needs a path after the flag; otherwise the first argument is read with atoi
  // as an item count.
  if (argc > 2 && std::string(argv[1]) == "--model") {
    benchRealModel(argv[2]);
    return 0;
  }
  if (argc > 1) {
    benchModel(std::atoi(argv[1]));
    return 0;
  }
  // With no arguments the three sizes run in order, each building its own model.
  for (int items : {1'000, 10'000, 100'000}) benchModel(items);
  return 0;
}
