// The engine bindings against real broken installations: a copy of a small probe program in a
// temporary folder, with no library, a file that is no library, or a library that lacks entry
// points beside it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Each test gets a folder holding a copy of the probe from ENGINE_PROBE, plus whatever the test
// installs under ifcengine/. The probe's library lookup therefore sees only what the test put
// there.
class BrokenEngineInstallation : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name and process id keep the folders of different tests and runs apart.
    folder_ = fs::temp_directory_path() /
              ("ifc2vexl_engine_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               "_" + std::to_string(::getpid()));
    // Clears a folder left behind earlier, because copy_file with default options fails when the
    // target already exists.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::copy_file(ENGINE_PROBE, folder_ / "engine_probe");
  }
  void TearDown() override { fs::remove_all(folder_); }

  void InstallLibrary(const fs::path& source) {
    fs::create_directories(folder_ / "ifcengine");
    // Any file is installed under the library's name; this is how the bad-image case is built.
    fs::copy_file(source, folder_ / "ifcengine" / "libifcengine.so");
  }

  // Runs the probe with the given operations; one output line per call.
  std::vector<std::string> Probe(const std::string& operations) {
    const std::string command = (folder_ / "engine_probe").string() + " " + operations;
    // Using pclose as the deleter waits for the probe to end. A failed popen leaves the pipe null
    // and the result empty.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> lines;
    std::array<char, 4096> buffer{};
    while (pipe && fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) {
      std::string line = buffer.data();
      if (!line.empty() && line.back() == '\n') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  fs::path folder_;
};

TEST_F(BrokenEngineInstallation, MissingLibraryFailsEveryCallWithTheLoaderReason) {
  // With no library installed, each of the two calls fails on its own with the loader's message.
  const auto lines = Probe("setStringUnicode sdaiGetEntity");
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_THAT(line, StartsWith("DllNotFoundError: Unable to load DLL 'ifcengine/libifcengine.so' or one of its "
                                 "dependencies: "));
    EXPECT_THAT(line, HasSubstr("No such file or directory"));  // the loader's own reason
  }
}

TEST_F(BrokenEngineInstallation, FileThatIsNoLibraryIsABadImage) {
  const fs::path text = folder_ / "not_a_library.txt";
  std::ofstream(text) << "this is not a shared library\n";
  InstallLibrary(text);
  const auto lines = Probe("setStringUnicode");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], StartsWith("BadImageFormatError: Unable to load DLL 'ifcengine/libifcengine.so' or one of "
                                   "its dependencies: "));
}

TEST_F(BrokenEngineInstallation, MissingEntryPointFailsOnlyThatOperation) {
  InstallLibrary(PARTIAL_ENGINE);
  // The missing operation comes both before and after a working one. So a missing entry point
  // fails only that call and does not stop the next.
  const auto lines = Probe("sdaiGetEntity setStringUnicode sdaiGetEntity");
  ASSERT_EQ(lines.size(), 3u);
  const std::string missing =
      "EntryPointNotFoundError: Unable to find an entry point named 'sdaiGetEntity' in native library "
      "'ifcengine/libifcengine.so'.";
  EXPECT_EQ(lines[0], missing);
  EXPECT_EQ(lines[1], "ok");
  EXPECT_EQ(lines[2], missing);
}

}  // namespace
