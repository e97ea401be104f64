// Product shapes of real models: time per model, triangles, products with a shape, and the
// representation items that gave no geometry (unsupported or failed, by entity).
//
// usage: geometry_bench [--boxes] [--threads N] FILE.ifc...
//   prints one JSON line per file; with --boxes also one line per product with a shape:
//   {"GlobalId":..., "type":..., "min":[x,y,z], "max":[x,y,z], "area":m2, "volume":m3, "open_edges":N,
//    "hash":...}
//   in metres, in the file's own frame.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bench/bench_support.h"
#include "ifcengine/access/model.h"
#include "ifcengine/geometry/access_view.h"
#include "ifcengine/geometry/shape_cache.h"

namespace {

using namespace ifcengine;
using namespace ifcengine::geometry;

using bench::jsonText;
using bench::ms;
using bench::schemaFileFor;

std::string countsJson(const std::map<std::string, std::uint64_t>& counts) {
  std::string out = "{";
  for (const auto& [k, v] : counts) out += (out.size() > 1 ? "," : "") + jsonText(k) + ":" + std::to_string(v);
  return out + "}";
}

// One product's line of --boxes: its world box, surface area (m²) and volume (m³: the absolute signed
// volume about the box's minimum corner, the enclosed volume of a closed shape), and a hash of its
// buffers (positions, colours, corners) that tells runs apart. open_edges counts the edges (between
// equal positions) that the triangles do not run along once each way: 0 for a closed shape, so
// that a volume of an open one can be told apart.
void printShapeLine(const AccessModelView& view, InstanceRef p, const RenderBuffers& shape, double unit) {
  Vec3 lo = shape.vertices[0].position, hi = lo;
  for (const auto& v : shape.vertices) {
    lo = {std::min(lo.x, v.position.x), std::min(lo.y, v.position.y), std::min(lo.z, v.position.z)};
    hi = {std::max(hi.x, v.position.x), std::max(hi.y, v.position.y), std::max(hi.z, v.position.z)};
  }
  double area = 0.0, volume = 0.0;
  std::uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](const void* data, std::size_t size) {
    const auto* b = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ b[i]) * 1099511628211ull;
  };
  for (const auto& v : shape.vertices) {
    mix(&v.position, sizeof v.position);
    mix(&v.color, sizeof v.color);
  }
  mix(shape.indices.data(), shape.indices.size() * sizeof(std::uint32_t));
  for (std::size_t i = 0; i + 2 < shape.indices.size(); i += 3) {
    const Vec3 a = (shape.vertices[shape.indices[i]].position - lo) * unit;
    const Vec3 b = (shape.vertices[shape.indices[i + 1]].position - lo) * unit;
    const Vec3 c = (shape.vertices[shape.indices[i + 2]].position - lo) * unit;
    area += 0.5 * length(cross(b - a, c - a));
    volume += dot(a, cross(b, c)) / 6.0;
  }
  std::map<std::tuple<float, float, float>, std::uint32_t> ids;
  std::vector<std::uint32_t> welded(shape.vertices.size());
  for (std::size_t i = 0; i < shape.vertices.size(); ++i) {
    const auto& q = shape.vertices[i].position;
    welded[i] = ids.try_emplace({static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z)},
                                static_cast<std::uint32_t>(ids.size())).first->second;
  }
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> balance;
  for (std::size_t i = 0; i + 2 < shape.indices.size(); i += 3)
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t a = welded[shape.indices[i + k]], b = welded[shape.indices[i + (k + 1) % 3]];
      if (a != b) balance[{std::min(a, b), std::max(a, b)}] += a < b ? 1 : -1;
    }
  const auto open_edges = std::count_if(balance.begin(), balance.end(), [](const auto& e) { return e.second != 0; });
  std::printf("{\"GlobalId\":%s,\"type\":%s,\"min\":[%.6f,%.6f,%.6f],\"max\":[%.6f,%.6f,%.6f],"
              "\"area\":%.6f,\"volume\":%.6f,\"open_edges\":%ld,\"hash\":\"%016llx\"}\n",
              jsonText(view.attribute(p, "GlobalId").text).c_str(), jsonText(view.entityName(p)).c_str(), lo.x * unit,
              lo.y * unit, lo.z * unit, hi.x * unit, hi.y * unit, hi.z * unit, area, std::abs(volume),
              static_cast<long>(open_edges),
              static_cast<unsigned long long>(hash));
}

int run(const std::string& path, bool boxes, unsigned threads, const std::filesystem::path& schema_dir) {
  auto t0 = std::chrono::steady_clock::now();
  auto header = access::Model::open(path, nullptr);
  if (!header) {
    std::printf("{\"file\":%s,\"error\":\"open failed\"}\n", jsonText(path).c_str());
    return 1;
  }
  const auto id = header->headerText(access::HeaderItem::kSchemaIdentifiers, 0);
  const std::string file = schemaFileFor(id.text.value_or(""));
  header.reset();
  auto schema = file.empty() ? nullptr : schema::loadSchema((schema_dir / file).string());
  auto model = schema ? access::Model::open(path, schema) : nullptr;
  if (!model) {
    std::printf("{\"file\":%s,\"error\":\"no schema\"}\n", jsonText(path).c_str());
    return 1;
  }
  const double open_ms = ms(t0);
  auto t1 = std::chrono::steady_clock::now();
  AccessModelView view(*model);
  std::vector<InstanceRef> products;
  const std::vector<InstanceRef> openings = view.instancesOf("IfcFeatureElementSubtraction");
  for (InstanceRef p : view.instancesOf("IfcProduct"))
    if (!std::binary_search(openings.begin(), openings.end(), p)) products.push_back(p);
  ShapeCache cache(view, GeometrySettings{}, products, threads, std::size_t{512} << 20);
  std::size_t with_shape = 0, triangles = 0, vertices = 0;
  // FNV-1a over every buffer: equal across thread counts when results do not depend on them.
  std::uint64_t checksum = 1469598103934665603ull;
  auto mix = [&checksum](const void* data, std::size_t size) {
    const auto* b = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) checksum = (checksum ^ b[i]) * 1099511628211ull;
  };
  const double unit = model->lengthUnitFactor();
  for (InstanceRef p : products) {
    const auto shape = cache.take(p);
    if (shape->indices.empty()) continue;
    ++with_shape;
    for (const auto& v : shape->vertices) {
      mix(&v.position, sizeof v.position);
      mix(&v.normal, sizeof v.normal);
      mix(&v.color, sizeof v.color);
    }
    mix(shape->indices.data(), shape->indices.size() * sizeof(std::uint32_t));
    triangles += shape->indices.size() / 3;
    vertices += shape->vertices.size();
    if (boxes) printShapeLine(view, p, *shape, unit);
  }
  const double geometry_ms = ms(t1);
  std::printf("{\"file\":%s,\"open_ms\":%.1f,\"geometry_ms\":%.1f,\"threads\":%u,\"products\":%zu,"
              "\"products_with_shape\":%zu,\"triangles\":%zu,\"vertices\":%zu,\"checksum\":\"%016llx\","
              "\"unsupported\":%s,\"failed\":%s}\n",
              jsonText(std::filesystem::path(path).filename().string()).c_str(), open_ms, geometry_ms, threads,
              products.size(), with_shape, triangles, vertices, static_cast<unsigned long long>(checksum), countsJson(cache.diagnostics().unsupported()).c_str(),
              countsJson(cache.diagnostics().failed()).c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool boxes = false;
  unsigned threads = 4;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--boxes") boxes = true;
    else if (a == "--threads" && i + 1 < argc) threads = static_cast<unsigned>(std::atoi(argv[++i]));
    else files.push_back(a);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: %s [--boxes] [--threads N] FILE.ifc...\n", argv[0]);
    return 2;
  }
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  const std::filesystem::path schema_dir = exe.parent_path() / "ifcengine" / "schemas";
  int rc = 0;
  for (const std::string& f : files) rc |= run(f, boxes, threads, schema_dir);
  return rc;
}
