// Booleans over real models: per file the conversion time of all product shapes, the booleans that
// failed or were refused (by "Entity: reason", and how many products they hit; then one by one with
// the product's and the item's id and entity), and the time spent
// per kind of boolean (summed over the worker threads).
//
// usage: boolean_bench [--threads N] FILE.ifc...   (one JSON line per file)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "ifcengine/access/model.h"
#include "ifcengine/geometry/access_view.h"
#include "ifcengine/geometry/boolean_support.h"
#include "ifcengine/geometry/shape_cache.h"

namespace {

using namespace ifcengine;
using namespace ifcengine::geometry;

using bench::jsonText;
using bench::ms;
using bench::schemaFileFor;

int run(const std::string& path, unsigned threads, const std::filesystem::path& schema_dir) {
  const std::string name = std::filesystem::path(path).filename().string();
  auto header = access::Model::open(path, nullptr);
  if (!header) {
    std::printf("{\"file\":%s,\"error\":\"open failed\"}\n", jsonText(name).c_str());
    return 1;
  }
  const auto id = header->headerText(access::HeaderItem::kSchemaIdentifiers, 0);
  const std::string file = schemaFileFor(id.text.value_or(""));
  // The header-only model is closed before the file is opened a second time with its schema.
  header.reset();
  auto schema = file.empty() ? nullptr : schema::loadSchema((schema_dir / file).string());
  auto model = schema ? access::Model::open(path, schema) : nullptr;
  if (!model) {
    std::printf("{\"file\":%s,\"error\":\"no schema\"}\n", jsonText(name).c_str());
    return 1;
  }
  // Boolean timings accumulate across calls, so they are reset here; the timing object printed at
  // the end then covers this file only.
  resetBooleanTimings();
  const auto t0 = std::chrono::steady_clock::now();
  AccessModelView view(*model);
  const std::vector<InstanceRef> openings = view.instancesOf("IfcFeatureElementSubtraction");
  std::vector<InstanceRef> products;
  // binary_search needs the openings in ascending order, so the openings are assumed to come back
  // from instancesOf sorted.
  for (InstanceRef p : view.instancesOf("IfcProduct"))
    if (!std::binary_search(openings.begin(), openings.end(), p)) products.push_back(p);
  ShapeCache cache(view, GeometrySettings{}, products, threads, std::size_t{512} << 20);
  std::size_t with_shape = 0;
  // take returns each product's buffers, and a product counts as having a shape when it has at
  // least one index. total_ms is read only after every product has been taken, so it includes the
  // conversion done by the worker threads.
  for (InstanceRef p : products) with_shape += !cache.take(p)->indices.empty();
  const double total_ms = ms(t0);

  // Test models hold bare boolean trees without products: build their roots (booleans that are no
  // other boolean's operand) so that their figures show too.
  std::size_t free_roots = 0, free_with_shape = 0;
  double free_ms = 0;
  Diagnostics free_diagnostics;
  if (with_shape == 0) {
    const auto t2 = std::chrono::steady_clock::now();
    std::vector<InstanceRef> all = view.instancesOf("IfcBooleanResult");
    std::vector<InstanceRef> operands;
    // Only attributes that hold an instance reference can be operands; any other kind of value is
    // skipped.
    for (InstanceRef b : all)
      for (const char* attr : {"FirstOperand", "SecondOperand"})
        if (auto v = view.attribute(b, attr); v.kind == Value::Kind::kRef) operands.push_back(v.ref);
    // The operands are sorted so that the binary_search below can test membership.
    std::sort(operands.begin(), operands.end());
    MappedShapeCache mapped;
    BuildContext ctx(view, GeometrySettings{}, free_diagnostics, mapped);
    for (InstanceRef b : all) {
      // A boolean that is some other boolean's operand is built as part of its parent, so it is
      // skipped. For example, with A = B − C where B is itself a boolean, only A counts as a root.
      if (std::binary_search(operands.begin(), operands.end(), b)) continue;
      ++free_roots;
      free_with_shape += !ctx.buildItem(b).empty();
    }
    free_ms = ms(t2);
  }

  std::map<std::string, std::uint64_t> refused_counts = cache.diagnostics().booleans();
  // Counts for the same "Entity: reason" key from the product pass and the free-root pass are
  // added together.
  for (const auto& [k, v] : free_diagnostics.booleans()) refused_counts[k] += v;
  std::string refused = "{";
  for (const auto& [k, v] : refused_counts)
    refused += (refused.size() > 1 ? "," : "") + jsonText(k) + ":" + std::to_string(v);
  refused += "}";
  // One by one: the product (id and entity) and the boolean or opening (id and entity) with its reason.
  std::vector<Diagnostics::BooleanRecord> records = cache.diagnostics().booleanRecords();
  for (const Diagnostics::BooleanRecord& r : free_diagnostics.booleanRecords()) records.push_back(r);
  // A zero reference means the record has no product or no item; it prints as id 0, with an empty
  // entity.
  const auto stepId = [&](std::uint64_t ref) { return ref ? model->stepId(AccessModelView::slotOf(InstanceRef{ref})) : 0; };
  std::string listed = "[";
  for (const Diagnostics::BooleanRecord& r : records)
    listed += (listed.size() > 1 ? "," : "") + std::string("{\"product\":") + std::to_string(stepId(r.product)) +
              ",\"product_entity\":" + jsonText(r.product ? view.entityName(InstanceRef{r.product}) : "") +
              ",\"item\":" + std::to_string(stepId(r.item)) + ",\"entity\":" + jsonText(r.entity) +
              ",\"reason\":" + jsonText(r.reason) + "}";
  listed += "]";
  std::string timing = "{";
  for (int k = 0; k < static_cast<int>(BooleanKind::kCount); ++k) {
    const BooleanTiming& t = booleanTiming(static_cast<BooleanKind>(k));
    // Kinds with no calls are left out, so the mean below never divides by zero.
    if (t.count == 0) continue;
    char buf[200];
    std::snprintf(buf, sizeof buf, "%s\"%s\":{\"count\":%llu,\"total_ms\":%.2f,\"mean_ms\":%.4f,\"median_ms\":%.4f}",
                  timing.size() > 1 ? "," : "", booleanKindName(static_cast<BooleanKind>(k)),
                  static_cast<unsigned long long>(t.count.load()), t.nanoseconds / 1e6,
                  t.nanoseconds / 1e6 / static_cast<double>(t.count), t.medianMs());
    timing += buf;
  }
  timing += "}";
  std::printf("{\"file\":%s,\"shapes_ms\":%.1f,\"threads\":%u,\"products\":%zu,\"products_with_shape\":%zu,"
              "\"openings\":%zu,\"refused_or_failed\":%s,\"refusals\":%s,\"products_hit\":%zu,\"free_boolean_roots\":%zu,"
              "\"free_roots_with_shape\":%zu,\"free_roots_ms\":%.1f,\"timing\":%s}\n",
              jsonText(name).c_str(), total_ms, threads, products.size(), with_shape, openings.size(), refused.c_str(), listed.c_str(),
              cache.diagnostics().booleanProducts().size(), free_roots, free_with_shape, free_ms, timing.c_str());
  // The output is flushed after each file, so every line shows up as soon as its file is done,
  // even when many files are queued.
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = 4;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--threads" && i + 1 < argc) threads = static_cast<unsigned>(std::atoi(argv[++i]));
    else files.push_back(a);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: %s [--threads N] FILE.ifc...\n", argv[0]);
    return 2;
  }
  // The schemas are looked up next to the executable, found through /proc/self/exe; this works
  // only on Linux.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  const std::filesystem::path schema_dir = exe.parent_path() / "ifcengine" / "schemas";
  int rc = 0;
  // Every file is run even after a failure, and the status is nonzero when any of them failed.
  for (const std::string& f : files) rc |= run(f, threads, schema_dir);
  return rc;
}
