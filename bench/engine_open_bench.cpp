// Opening speed of the engine: index + schema of a large STEP file, then a first full pass over
// every instance's parameters, and the memory the index costs per instance.
//
// usage: engine_open_bench FILE.ifc SCHEMA.exp [runs]
// Generate FILE with shared/tools/gen_ifc.py (never commit it).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ifcengine/access/model.h"

namespace {

double seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Resident anonymous memory of the process in bytes (the mapping of the file is not counted).
long anonymousBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("RssAnon:", 0) == 0) return std::atol(line.c_str() + 8) * 1024;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FILE.ifc SCHEMA.exp [runs]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  auto start = std::chrono::steady_clock::now();
  auto schema = ifcengine::schema::loadSchema(argv[2]);
  if (!schema) {
    std::fprintf(stderr, "cannot read schema %s\n", argv[2]);
    return 1;
  }
  std::printf("schema parse: %.1f ms\n", seconds(start) * 1e3);

  std::vector<double> times;
  double mb = 0;
  std::size_t count = 0;
  long index_bytes = 0;
  for (int run = 0; run < runs; ++run) {
    long before = anonymousBytes();
    start = std::chrono::steady_clock::now();
    auto model = ifcengine::access::Model::open(argv[1], schema);
    double elapsed = seconds(start);
    if (!model) {
      std::fprintf(stderr, "cannot open %s\n", argv[1]);
      return 1;
    }
    if (run == 0) index_bytes = anonymousBytes() - before;  // later runs reuse freed heap
    times.push_back(elapsed);
    mb = static_cast<double>(model->bytes().size()) / 1e6;
    count = model->instanceCount();
    if (run == runs - 1) {
      start = std::chrono::steady_clock::now();
      std::size_t values = 0;
      for (std::uint32_t slot = 0; slot < count; ++slot)
        values += model->parameters(ifcengine::access::InstanceSlot{slot}).size();
      double parse = seconds(start);
      std::printf("first parse of all parameters: %.0f ms (%.0f MB/s, %zu values)\n", parse * 1e3, mb / parse, values);
      std::printf("memory after parsing everything: %.1f bytes per instance\n",
                  static_cast<double>(anonymousBytes() - before) / static_cast<double>(count));
    }
  }
  std::sort(times.begin(), times.end());
  double median = times[times.size() / 2];
  std::printf("file: %.1f MB, %zu instances\n", mb, count);
  std::printf("open with schema: min %.0f ms, median %.0f ms -> %.0f MB/s (median), %.0f MB/s (best)\n",
              times.front() * 1e3, median * 1e3, mb / median, mb / times.front());
  std::printf("index memory: %.1f bytes per instance (target: at most 24)\n",
              static_cast<double>(index_bytes) / static_cast<double>(count));
  return 0;
}
