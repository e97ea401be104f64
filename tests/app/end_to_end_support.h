#pragma once
// Running the built ifc2vexl in a temporary folder of its own (the EndToEnd fixture) and checking
// its console text, its files and its exit status; shared by the tests that run the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace ifc2vexl_e2e {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Files = std::vector<std::pair<std::string, std::string>>;  // name in the run folder, content
using Environment = std::vector<std::pair<std::string, std::string>>;

inline const fs::path kProgram = IFC2VEXL_BIN_DIR "/ifc2vexl";
inline const fs::path kEngineFolder = IFC2VEXL_BIN_DIR "/ifcengine";
#ifdef APP_TEST_ENGINE_WITHOUT_ENTRY_POINT
inline const fs::path kEngineWithoutEntryPoint = APP_TEST_ENGINE_WITHOUT_ENTRY_POINT;
#else
inline const fs::path kEngineWithoutEntryPoint;
#endif
#ifdef APP_TEST_CRASHING_ENGINE
inline const fs::path kCrashingEngine = APP_TEST_CRASHING_ENGINE;
#else
inline const fs::path kCrashingEngine;
#endif
inline const fs::path kFixtures = IFC2VEXL_SOURCE_DIR "/tests/fixtures";
inline const Lines kAllSchemas = {"IFC2X3_TC1.exp", "IFC4.exp", "IFC4X1.exp", "IFC4_ADD2.exp"};
inline constexpr char kModule[] = "ifcengine/libifcengine.so";

inline constexpr char kNoArgument[] = "No .ifc file given, please specify an IFC file.\n";
inline constexpr char kNotConfirmed[] = "No ifc files given.\n";
inline constexpr char kNoModel[] =
    "Expected at least 1 path to a valid.ifc file.\n"
    "You can drag and drop one or more .ifc files onto the .exe to start the conversion process.\n";
inline constexpr char kExportStarts[] = "Will start creating a .vexl file.\n";

// A small IFC file whose header lists `schemas` (the FILE_SCHEMA argument) and whose data holds
// one project.
inline std::string Ifc(const std::string& schemas) {
  return "ISO-10303-21;\nHEADER;\n"
         "FILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
         "FILE_NAME('small.ifc','2026-12-15T00:00:00',('tester'),('ifc2vexl'),'hand','hand','');\n"
         "FILE_SCHEMA(" + schemas + ");\nENDSEC;\nDATA;\n"
         "#1=IFCPROJECT('0YvctVUKr0kugbFTf53O9L',$,'Project',$,$,$,$,$,$);\n"
         "ENDSEC;\nEND-ISO-10303-21;\n";
}

inline const std::string kIfc2x3 = Ifc("('IFC2X3')");
inline const std::string kNotIfc = "This is a text file with an .ifc name.\n";

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

struct Outcome {
  bool exited = false;  // ended by itself, not by a signal
  bool timed_out = false;  // killed after the run's time limit
  int status = -1;
  std::string out;
  std::string err;
  std::chrono::duration<double> elapsed{};
};

// What the engine folder beside a copied executable holds.
enum class Engine { kNone, kReal, kWithoutEntryPoint, kCrashing, kNotALibrary };

class EndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ifc2vexl_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    run_ = root_ / "run";
    fs::create_directories(run_);
    fs::create_directories(root_ / "io");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Texts of a case may name the run folder as {run} and the test's own folder as {root}.
  std::string Expand(const std::string& text) const {
    return Replace(Replace(text, "{run}", run_.string()), "{root}", root_.string());
  }

  void Write(const Files& files) {
    for (const auto& [name, content] : files) WriteFile(run_ / name, content);
  }

  // A copy of the program in a folder of its own, beside the engine folder that `engine` says,
  // with the schema files `schemas` (all four when absent).
  fs::path Install(Engine engine, const std::optional<Lines>& schemas = std::nullopt) {
    const fs::path folder = root_ / "install";
    fs::create_directories(folder);
    fs::copy_file(kProgram, folder / "ifc2vexl");
    const fs::path library = folder / kModule;
    switch (engine) {
      case Engine::kNone: return folder / "ifc2vexl";
      case Engine::kReal: fs::create_directories(library.parent_path()); fs::copy_file(kEngineFolder / "libifcengine.so", library); break;
      case Engine::kWithoutEntryPoint: fs::create_directories(library.parent_path()); fs::copy_file(kEngineWithoutEntryPoint, library); break;
      case Engine::kCrashing: fs::create_directories(library.parent_path()); fs::copy_file(kCrashingEngine, library); break;
      case Engine::kNotALibrary: WriteFile(library, "not a shared library\n"); break;
    }
    fs::create_directories(folder / "ifcengine/schemas");
    for (const std::string& schema : schemas.value_or(kAllSchemas)) {
      fs::copy_file(kEngineFolder / "schemas" / schema, folder / "ifcengine/schemas" / schema);
    }
    return folder / "ifc2vexl";
  }

  // A zenity of ours on {root}/bin that answers `output` with status 0.
  void FakeZenity(const std::string& output) {
    const fs::path script = root_ / "bin/zenity";
    WriteFile(script, "#!/bin/sh\nprintf '%s' '" + output + "'\n");
    fs::permissions(script, fs::perms::owner_all);
  }

  // Runs `program` in the run folder with `args`, standard input read from `input`, and the
  // environment of this test without DISPLAY and WAYLAND_DISPLAY, changed by `changes`.
  Outcome Run(const Lines& args, const std::string& input = "", const Environment& changes = {},
              const fs::path& program = kProgram) {
    const fs::path in_path = root_ / "io/stdin", out_path = root_ / "io/stdout", err_path = root_ / "io/stderr";
    WriteFile(in_path, Expand(input));

    std::vector<std::string> arguments{program.string()};
    for (const std::string& arg : args) arguments.push_back(Expand(arg));
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text(*entry);
      const std::size_t equals = text.find('=');
      if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    environment.erase("DISPLAY");
    environment.erase("WAYLAND_DISPLAY");
    for (const auto& [name, value] : changes) environment[name] = Expand(value);
    std::vector<std::string> variables;
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);

    std::vector<char*> argv, envp;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const std::string folder = run_.string();

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      const int in = open(in_path.c_str(), O_RDONLY);
      const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || err < 0 || chdir(folder.c_str()) != 0) _exit(126);
      dup2(in, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    Outcome outcome;
    int status = 0;
    EXPECT_GT(child, 0);
    // A run that hangs is killed after the limit, so that the test fails instead of hanging.
    const auto deadline = start + time_limit_;
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        outcome.timed_out = true;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        break;
      }
      usleep(20000);
    }
    outcome.elapsed = std::chrono::steady_clock::now() - start;
    outcome.exited = WIFEXITED(status);
    outcome.status = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.out = ReadFile(out_path);
    outcome.err = ReadFile(err_path);
    return outcome;
  }

  // Every file below the run folder, by its relative path.
  std::set<std::string> FilesInRunFolder() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(run_)) names.insert(fs::relative(entry.path(), run_).string());
    return names;
  }

  // Every ending: the program ends by itself with -1 as its 8-bit status, after its pause.
  static void ExpectEnding(const Outcome& outcome) {
    EXPECT_TRUE(outcome.exited) << "ended by a signal";
    EXPECT_EQ(outcome.status, 255);
    EXPECT_GE(outcome.elapsed, std::chrono::milliseconds(5000));
  }

  // The run printed `before`, then the error report `message` + "\n" + stack trace as its last
  // text, and wrote nothing into the run folder.
  void ExpectError(const Outcome& outcome, const std::string& before, const std::string& message,
                   const std::set<std::string>& inputs) {
    ExpectEnding(outcome);
    const std::string head = Expand(before) + Expand(message) + "\n";
    ASSERT_EQ(outcome.out.substr(0, head.size()), head) << outcome.out;
    EXPECT_NE(outcome.out.find(" 0# ", head.size()), std::string::npos) << "no stack trace:\n" << outcome.out;
    EXPECT_EQ(FilesInRunFolder(), inputs);
  }

  fs::path root_;
  fs::path run_;
  std::chrono::seconds time_limit_{600};
};

inline std::set<std::string> NamesOf(const Files& files, const Lines& folders = {}) {
  std::set<std::string> names(folders.begin(), folders.end());
  for (const auto& file : files) names.insert(file.first);
  return names;
}

}  // namespace ifc2vexl_e2e
