// Scene export benchmark: assembly and writing time against the number of corners (it should be
// linear), the export's peak heap against the payload size (target: under 2x), and what each
// Deflate level costs and saves.
//
//   scene_export_bench                  synthetic models of growing size, then the real models below
//   scene_export_bench --model F.ifc    one real model: load time, export time, peak heap, levels
//   scene_export_bench --levels F.vexl  Deflate levels on the payload of an existing scene file
//
// Peak heap counts every operator new of the export (the scene, the payload, the maps, the
// result); libzip's own buffers come through malloc and are a constant of about 300 KB.

#include <malloc.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "common/export_contracts.h"
#include "export_vexl/growable_buffer.h"
#include "export_vexl/ifc_to_vexl_exporter.h"
#include "export_vexl/scene_file.h"
#include "model/ifc_model.h"
#include "tests/support/fake_model.h"

namespace {

// Live bytes currently held through operator new, counted as malloc_usable_size reports them, and
// the highest live total seen. Before each export the runs set g_peak to the current live total,
// so g_peak minus that start value is what the export added.
std::atomic<std::size_t> g_live{0}, g_peak{0};

}  // namespace

// Heap accounting: live bytes (as malloc rounds them) and their high-water mark. Kept out of
// line, so that the compiler does not pair an inlined new with the free below.
__attribute__((noinline)) void* operator new(std::size_t size) {
  // A zero-byte request asks malloc for one byte, so each new still returns a distinct non-null
  // pointer.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  // The usable size is what malloc actually reserved, and delete subtracts the same figure, so the
  // two stay balanced. fetch_add returns the old total, so adding the size again gives the total
  // after this allocation.
  const std::size_t live = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  // When compare_exchange_weak fails it reloads peak with the current mark. The loop ends once
  // live no longer exceeds it or the store succeeds, so concurrent allocations can only raise the
  // mark.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
  // Deleting null does nothing and leaves the count unchanged.
  if (p == nullptr) return;
  g_live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
// The sized and array forms forward to the two above, so every allocation in the process goes
// through the same accounting.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

namespace fs = std::filesystem;
using namespace Tolvar::Vexl::IFC;
using Implementations::IFC::DefaultInfcToVexlModelExportConfiguration;
using Implementations::IFC::ExportConfigurations;
using Implementations::IFC::GrowableBuffer;
using Implementations::IFC::IfcGeometry;
using Implementations::IFC::IfcToVexlExporter;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Boxes as the engine triangulates them: 24 vertices (4 per side), 6 faces of 2 triangles, one
// of a few colours, at random places and sizes in a 100 m site.
std::shared_ptr<Testing::FakeModel> boxModel(int boxes, std::mt19937& random) {
  auto model = std::make_shared<Testing::FakeModel>("/bench/boxes.ifc", std::string(40, 'b'), 1.0);
  std::uniform_real_distribution<double> place(-50.0, 50.0), size(0.1, 5.0);
  const Models::RGBA colours[] = {{122, 122, 122, 255}, {200, 80, 40, 255}, {40, 120, 200, 128}, {240, 240, 230, 255}};
  static const char* kTypes[] = {"IfcWall", "IfcSlab", "IfcBeam", "IfcColumn", "IfcDoor", "IfcWindow"};
  for (int b = 0; b < boxes; ++b) {
    auto geometry = std::make_shared<IfcGeometry>();
    // z is scaled to ±10 m, so the boxes lie in a flatter slab than the 100 m square.
    const double x = place(random), y = place(random), z = place(random) * 0.2;
    const double dx = size(random), dy = size(random), dz = size(random);
    for (int side = 0; side < 6; ++side) {
      for (int corner = 0; corner < 4; ++corner) {
        // axis is side / 2, giving 0,0,1,1,2,2, and w picks the near (0) or far (1) face on that
        // axis. The bits of corner walk the unit square on the other two axes. For example, side 3
        // and corner 2 give axis 1, w 1, u 0 and v 1, so p = (1, 1, 0).
        const int axis = side / 2, u = corner & 1, v = corner >> 1, w = side & 1;
        double p[3];
        p[axis] = w;
        p[(axis + 1) % 3] = u;
        p[(axis + 2) % 3] = v;
        // The unit-cube corner is scaled by the box's sizes and moved to its place.
        geometry->Vertices.push_back({x + p[0] * dx, y + p[1] * dy, z + p[2] * dz});
      }
      // s is the index of this side's first vertex: side 2 gives 8, and its corners are 8 to 11.
      const int s = 4 * side;
      // Triangles (2,1,0) and (3,1,2) cover the quad and share the edge between corners 1 and 2.
      // Corners 0 and 3 are the opposite ends of the square's diagonal.
      const std::int32_t face[] = {s + 2, s + 1, s, s + 3, s + 1, s + 2};
      geometry->AddFace(face);
    }
    geometry->Colours.push_back(colours[b % 4]);
    // The 36 matches the corners added above: 6 sides of 6 indices each.
    geometry->AddCornerColours(0, 36);
    // Types cycle every 6 boxes and colours every 4, and the ids run "gid0", "gid1" and so on.
    model->Add(kTypes[b % 6], "gid" + std::to_string(b))->geometry = std::move(geometry);
  }
  return model;
}

// Uncompressed and compressed size of an archive's first entry; both stay 0 when the archive or
// entry cannot be read.
struct EntrySize {
  std::uint64_t payload = 0, compressed = 0;
};

EntrySize entrySize(const std::string& path) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  EntrySize out;
  zip_stat_t stat;
  // Entry index 0 is taken as the scene payload; on any failure out keeps its zeros.
  if (archive != nullptr && zip_stat_index(archive, 0, 0, &stat) == 0) out = {stat.size, stat.comp_size};
  if (archive != nullptr) zip_discard(archive);
  return out;
}

// Decompresses the first entry into a buffer in 1 MiB chunks. The buffer is empty when the archive
// or the entry cannot be opened, and runLevels treats size 0 as that failure.
GrowableBuffer readEntry(const std::string& path) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  GrowableBuffer buffer;
  if (archive == nullptr) return buffer;
  if (zip_file_t* entry = zip_fopen_index(archive, 0, 0)) {
    std::vector<char> chunk(1 << 20);
    zip_int64_t n;
    while ((n = zip_fread(entry, chunk.data(), chunk.size())) > 0) buffer.Append(chunk.data(), static_cast<std::size_t>(n));
    zip_fclose(entry);
  }
  zip_discard(archive);
  return buffer;
}

// For each size the model is built once, outside the timing. It is exported three times, keeping
// the fastest time, and then the archive writer is timed alone on the payload read back from the
// result.
void runSynthetic(const fs::path& dir) {
  std::printf("Scene export on synthetic box models (24 vertices, 36 corners per item)\n");
  std::printf("(zip s: writing the archive alone, at the chosen Deflate level %d; the rest of the export is assembly)\n",
              Implementations::IFC::kSceneDeflateLevel);
  std::printf("%8s %10s %10s %10s %9s %9s %9s %11s %10s\n", "items", "corners", "payload", "file", "export s", "zip s",
              "ns/corner", "peak heap", "peak/pay");
  // A fixed seed gives the same boxes on every run of the benchmark.
  std::mt19937 random(42);
  // Sizes grow 4x per step, from 72,000 to 4,608,000 corners, so linear scaling shows as a flat
  // ns/corner column.
  for (const int boxes : {2000, 8000, 32000, 128000}) {
    ExportConfigurations configurations{
        std::make_shared<DefaultInfcToVexlModelExportConfiguration>(boxModel(boxes, random))};
    const std::string base = (dir / ("boxes" + std::to_string(boxes))).string();
    double best = 1e30;
    std::size_t peak = 0;
    for (int run = 0; run < 3; ++run) {
      const std::size_t before = g_live.load();
      // Starting the mark at the current live total excludes the model and anything else already
      // allocated.
      g_peak.store(before);
      const auto start = Clock::now();
      // The progress callback does nothing, so console output stays out of the timing.
      IfcToVexlExporter().Export(base, configurations, [](std::int32_t, std::int32_t, const auto&, std::int32_t) {});
      best = std::min(best, secondsSince(start));
      // peak is overwritten on each run, so it reports the third run's high-water mark.
      peak = g_peak.load() - before;
    }
    const EntrySize size = entrySize(base + ".vexl");
    const GrowableBuffer payload = readEntry(base + ".vexl");
    double zip = 1e30;
    for (int run = 0; run < 3; ++run) {
      const auto start = Clock::now();
      // Writes to a separate "_zip" file so that the exported scene stays in place for later
      // readers, such as runLevels on boxes128000.
      Implementations::IFC::WriteSceneArchive(base + "_zip.vexl", payload);
      zip = std::min(zip, secondsSince(start));
    }
    // Each box has 6 sides of 2 triangles of 3 corners, so 128,000 boxes give 4,608,000 corners.
    const double corners = 36.0 * boxes;
    std::printf("%8d %10.0f %10llu %10llu %9.3f %9.3f %9.1f %11zu %10.2f\n", boxes, corners,
                static_cast<unsigned long long>(size.payload), static_cast<unsigned long long>(size.compressed), best, zip,
                best * 1e9 / corners, peak, static_cast<double>(peak) / static_cast<double>(size.payload));
  }
}

// Rewrites one scene's payload at Deflate levels 1 to 9, keeping the best of two runs each. It
// prints the file size, its ratio to the payload, and the time relative to level 1.
void runLevels(const std::string& scenePath, const fs::path& dir) {
  const GrowableBuffer payload = readEntry(scenePath);
  // An empty payload also keeps the ratio column from dividing by zero.
  if (payload.Size() == 0) {
    std::fprintf(stderr, "cannot read the entry of %s\n", scenePath.c_str());
    return;
  }
  std::printf("Deflate levels on the payload of %s (%zu bytes)\n", scenePath.c_str(), payload.Size());
  std::printf("%6s %12s %8s %10s %10s\n", "level", "file bytes", "ratio", "write s", "vs level 1");
  const std::string out = (dir / "levels.vexl").string();
  // The list starts at level 1, so level1 is set before any division uses it.
  double level1 = 0.0;
  for (const int level : {1, 2, 3, 4, 5, 6, 7, 8, 9}) {
    double best = 1e30;
    for (int run = 0; run < 2; ++run) {
      const auto start = Clock::now();
      // Every level overwrites the same file, and file_size reads the last run's output.
      Implementations::IFC::WriteSceneArchive(out, payload, level);
      best = std::min(best, secondsSince(start));
    }
    if (level == 1) level1 = best;
    const auto bytes = fs::file_size(out);
    std::printf("%6d %12llu %8.3f %10.3f %10.2f\n", level, static_cast<unsigned long long>(bytes),
                static_cast<double>(bytes) / static_cast<double>(payload.Size()), best, best / level1);
  }
}

// The largest file of the corpus and the one with the largest scene.
const char* const kRealModels[] = {"bsicsf_Schependomlaan_ROOT-houten_kozijnen_ArchiCAD18.ifc",
                                   "wifc_Office_A_20110811_Revit2011.ifc"};

// Loads one real model, timing the load alone, then exports it three times as runSynthetic does
// and runs the level table on the file it wrote.
void runModel(const std::string& path, const fs::path& dir) {
  const auto load_start = Clock::now();
  std::shared_ptr<Models::IFC::IIfcModel> model;
  try {
    // A model that fails to load is reported and skipped, so main goes on with the next one.
    model = std::make_shared<Implementations::IFC::IfcModel>(path);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), error.what());
    return;
  }
  const double load = secondsSince(load_start);
  ExportConfigurations configurations{std::make_shared<DefaultInfcToVexlModelExportConfiguration>(model)};
  // The output is named after the input's stem and placed in the scratch folder.
  const std::string base = (dir / fs::path(path).stem()).string();
  double best = 1e30;
  std::size_t peak = 0;
  for (int run = 0; run < 3; ++run) {
    const std::size_t before = g_live.load();
    g_peak.store(before);
    const auto start = Clock::now();
    IfcToVexlExporter().Export(base, configurations, [](std::int32_t, std::int32_t, const auto&, std::int32_t) {});
    best = std::min(best, secondsSince(start));
    peak = g_peak.load() - before;
  }
  const EntrySize size = entrySize(base + ".vexl");
  std::printf("%s: load %.3f s (first lazy reads fall in the first export), export %.3f s, payload %llu, file %llu, "
              "peak heap %zu = %.2f x payload\n",
              fs::path(path).filename().c_str(), load, best, static_cast<unsigned long long>(size.payload),
              static_cast<unsigned long long>(size.compressed), peak,
              static_cast<double>(peak) / static_cast<double>(size.payload));
  runLevels(base + ".vexl", dir);
}

}  // namespace

// Exactly two arguments select --levels or --model; any other command line runs the full sequence.
int main(int argc, char** argv) {
  // Every output goes into one temporary folder, which is removed at the end.
  const fs::path dir = fs::temp_directory_path() / "ifc2vexl_scene_bench";
  fs::create_directories(dir);
  if (argc == 3 && std::string(argv[1]) == "--levels") {
    runLevels(argv[2], dir);
  } else if (argc == 3 && std::string(argv[1]) == "--model") {
    runModel(argv[2], dir);
  } else {
    runSynthetic(dir);
    // boxes128000.vexl is the largest synthetic scene that runSynthetic left in the folder.
    runLevels((dir / "boxes128000.vexl").string(), dir);
    // IFC2VEXL_SHARED_DIR is a string literal from the build, joined to "/ifc/" at compile time.
    for (const char* name : kRealModels) runModel(std::string(IFC2VEXL_SHARED_DIR "/ifc/") + name, dir);
  }
  fs::remove_all(dir);
  return 0;
}
