// Replays the inputs on which a fuzz target once crashed or hung (tests/fuzz/regressions/TARGET/,
// each named for what broke), each in its own process with an alarm, so that a crash or a hang
// fails its case instead of the run. Once a finding is fixed, its input from
// build-fuzz/fuzz/TARGET/crashes/ goes into that folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

extern "C" int StepReaderFuzzOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int ExpressReaderFuzzOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int EngineFuzzOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

struct Target {
  const char* name;   // the fuzz target, which names the folder of its inputs
  const char* label;  // the test's name
  int (*run)(const std::uint8_t*, std::size_t);
};

void PrintTo(const Target& target, std::ostream* os) { *os << target.name; }

constexpr Target kTargets[] = {
    {"engine_step_reader_fuzz", "StepReader", StepReaderFuzzOneInput},
    {"engine_express_reader_fuzz", "ExpressReader", ExpressReaderFuzzOneInput},
    {"engine_fuzz", "Engine", EngineFuzzOneInput},
};

// The fuzzers stop an input after 30 s in their instrumented build; a normal build replays each of
// these in about a second, the margin is for sanitizer builds on a loaded machine.
constexpr unsigned kSecondsPerInput = 60;

std::vector<fs::path> inputsOf(const Target& target) {
  std::vector<fs::path> inputs;
  const fs::path folder = fs::path(IFC2VEXL_SOURCE_DIR) / "tests/fuzz/regressions" / target.name;
  if (fs::is_directory(folder))
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file()) inputs.push_back(entry.path());
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Replay : public testing::TestWithParam<Target> {};

TEST_P(Replay, EachKeptInputEndsByItself) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const fs::path& input : inputsOf(GetParam())) {
    SCOPED_TRACE(input.filename().string());
    const std::string bytes = readFile(input);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EXIT(
        {
          alarm(kSecondsPerInput);
          GetParam().run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
          std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, Replay, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& info) { return std::string(info.param.label); });

}  // namespace
