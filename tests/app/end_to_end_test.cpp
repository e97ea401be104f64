// End-to-end tests: every case runs the built ifc2vexl in a folder of its own, with its standard
// input fed from a file and no graphical session, and checks the console text, the files left in
// the folder and the exit status. Every run takes the program's 5 s pause, so each case is its own
// test and ctest runs them side by side.
#include <fcntl.h>
#include <gtest/gtest.h>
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

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Files = std::vector<std::pair<std::string, std::string>>;  // name in the run folder, content
using Environment = std::vector<std::pair<std::string, std::string>>;

const fs::path kProgram = IFC2VEXL_BIN_DIR "/ifc2vexl";
const fs::path kEngineFolder = IFC2VEXL_BIN_DIR "/ifcengine";
const fs::path kEngineWithoutEntryPoint = APP_TEST_ENGINE_WITHOUT_ENTRY_POINT;
const fs::path kFixtures = IFC2VEXL_SOURCE_DIR "/tests/fixtures";
const Lines kAllSchemas = {"IFC2X3_TC1.exp", "IFC4.exp", "IFC4X1.exp", "IFC4_ADD2.exp"};
constexpr char kModule[] = "ifcengine/libifcengine.so";

constexpr char kNoArgument[] = "No .ifc file given, please specify an IFC file.\n";
constexpr char kNotConfirmed[] = "No ifc files given.\n";
constexpr char kNoModel[] =
    "Expected at least 1 path to a valid.ifc file.\n"
    "You can drag and drop one or more .ifc files onto the .exe to start the conversion process.\n";
constexpr char kExportStarts[] = "Will start creating a .vexl file.\n";

// A small IFC file whose header lists `schemas` (the FILE_SCHEMA argument) and whose data holds
// one project.
std::string Ifc(const std::string& schemas) {
  return "ISO-10303-21;\nHEADER;\n"
         "FILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
         "FILE_NAME('small.ifc','2026-12-15T00:00:00',('tester'),('ifc2vexl'),'hand','hand','');\n"
         "FILE_SCHEMA(" + schemas + ");\nENDSEC;\nDATA;\n"
         "#1=IFCPROJECT('0YvctVUKr0kugbFTf53O9L',$,'Project',$,$,$,$,$,$);\n"
         "ENDSEC;\nEND-ISO-10303-21;\n";
}

const std::string kIfc2x3 = Ifc("('IFC2X3')");
const std::string kNotIfc = "This is a text file with an .ifc name.\n";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

struct Outcome {
  bool exited = false;  // ended by itself, not by a signal
  int status = -1;
  std::string out;
  std::string err;
  std::chrono::duration<double> elapsed{};
};

// What the engine folder beside a copied executable holds.
enum class Engine { kNone, kReal, kWithoutEntryPoint, kNotALibrary };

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
    EXPECT_EQ(waitpid(child, &status, 0), child);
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
};

std::set<std::string> NamesOf(const Files& files, const Lines& folders = {}) {
  std::set<std::string> names(folders.begin(), folders.end());
  for (const auto& file : files) names.insert(file.first);
  return names;
}

// ---------------------------------------------------------------------------------------------
// Endings that need no model: arguments that are all refused, and the open-file dialog.

struct EndingCase {
  const char* name;
  Files files;
  Lines folders;
  Lines args;
  const char* input;
  Environment environment;
  const char* zenity_output;  // a zenity of ours answers this; none when null
  std::string expected;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class Ending : public EndToEnd, public testing::WithParamInterface<EndingCase> {};

TEST_P(Ending, PrintsItsTextsPausesAndEndsWithStatus255) {
  const EndingCase& c = GetParam();
  Write(c.files);
  for (const std::string& folder : c.folders) fs::create_directories(run_ / folder);
  if (c.zenity_output != nullptr) FakeZenity(c.zenity_output);
  const Outcome outcome = Run(c.args, c.input, c.environment);
  ExpectEnding(outcome);
  EXPECT_EQ(outcome.out, c.expected);
  EXPECT_EQ(FilesInRunFolder(), NamesOf(c.files, c.folders));
}

const Environment kNoZenity = {{"DISPLAY", ":77"}, {"PATH", "{root}/empty"}};
const Environment kZenity = {{"WAYLAND_DISPLAY", "wayland-7"}, {"PATH", "{root}/bin:/usr/bin:/bin"}};

INSTANTIATE_TEST_SUITE_P(
    AppEndToEnd, Ending,
    testing::Values(
        EndingCase{"NoArgumentsDialogCancelled", {}, {}, {}, "", {}, nullptr, std::string(kNoArgument) + kNotConfirmed},
        EndingCase{"UpperCaseSuffixAndMissingFileAreSkipped", {{"a.IFC", kIfc2x3}}, {}, {"a.IFC", "missing.ifc"}, "", {},
                   nullptr, std::string(kNoArgument) + kNotConfirmed},
        EndingCase{"OtherSuffixesAndFoldersAreSkipped", {{"notes.txt", kIfc2x3}, {"a.ifc.bak", kIfc2x3}, {"a.ifcx", kIfc2x3}},
                   {"dir.ifc"}, {"notes.txt", "a.ifc.bak", "a.ifcx", "dir.ifc", ""}, "", {}, nullptr,
                   std::string(kNoArgument) + kNotConfirmed},
        EndingCase{"DialogEmptyLineBeforeAnyNameCancels", {}, {}, {}, "\n", {}, nullptr,
                   std::string(kNoArgument) + kNotConfirmed},
        EndingCase{"DialogConfirmedWithOnlyOtherExtensions", {{"x.IFC", kIfc2x3}, {"x.txt", kIfc2x3}}, {}, {},
                   "x.IFC\n{run}/x.txt\n\n", {}, nullptr, std::string(kNoArgument) + kNoModel},
        EndingCase{"GraphicalSessionWithoutZenityAsksOnTerminal", {}, {}, {}, "x.txt\n", kNoZenity, nullptr,
                   std::string(kNoArgument) + kNoModel},
        EndingCase{"GraphicalSessionWithoutZenityCancelled", {}, {}, {}, "", kNoZenity, nullptr,
                   std::string(kNoArgument) + kNotConfirmed},
        EndingCase{"ZenityConfirmedWithOnlyOtherExtensions", {}, {}, {}, "", kZenity, "/m/x.IFC\n/m/x.ifc.txt\n",
                   std::string(kNoArgument) + kNoModel},
        EndingCase{"ZenityCancelled", {}, {}, {}, "a.ifc\n", kZenity, "", std::string(kNoArgument) + kNotConfirmed}),
    [](const testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The engine library: missing, without one entry point, not a library.

TEST_F(EndToEnd, DISABLED_MissingLibraryFailsAtTheFirstLoadBeforeAnyVersionLine) {
  Write({{"a.ifc", kIfc2x3}});
  const Outcome outcome = Run({"a.ifc"}, "", {}, Install(Engine::kNone));
  ExpectEnding(outcome);
  const std::string head = std::string("Will parse a.ifc\nUnable to load DLL '") + kModule + "' or one of its dependencies: ";
  ASSERT_EQ(outcome.out.substr(0, head.size()), head) << outcome.out;
  EXPECT_NE(outcome.out.find("libifcengine.so", head.size()), std::string::npos) << "no reason from the loader";
  EXPECT_EQ(outcome.out.find("IFC version: "), std::string::npos);
  EXPECT_EQ(FilesInRunFolder(), std::set<std::string>{"a.ifc"});
}

TEST_F(EndToEnd, DISABLED_MissingEntryPointFailsAtItsFirstCallOnly) {
  // The stand-in answers every other entry point, so the header and version line come first.
  Write({{"a.ifc", kNotIfc}});
  const Outcome outcome = Run({"a.ifc"}, "", {}, Install(Engine::kWithoutEntryPoint));
  ExpectError(outcome, "Will parse a.ifc\nIFC version: IFC2X3\n",
              std::string("Unable to find an entry point named 'sdaiGetEntityExtentBN' in native library '") + kModule + "'.",
              {"a.ifc"});
}

TEST_F(EndToEnd, FileThatIsNoLibraryIsReportedNotCrashedOn) {
  Write({{"a.ifc", kIfc2x3}});
  const Outcome outcome = Run({"a.ifc"}, "", {}, Install(Engine::kNotALibrary));
  ExpectEnding(outcome);
  ASSERT_EQ(outcome.out.substr(0, 17), "Will parse a.ifc\n") << outcome.out;
  EXPECT_GT(outcome.out.size(), 18u) << "no error report";
  EXPECT_EQ(outcome.out.find("IFC version: "), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Loading: the argument rules, the dialog's names, files that fail to load.

struct LoadCase {
  const char* name;
  Files files;
  Lines args;
  const char* input;
  std::string expected;     // the console text up to the export, or up to the error report
  const char* error;        // the error report's message; null when every model loads
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class Load : public EndToEnd, public testing::WithParamInterface<LoadCase> {};

TEST_P(Load, DISABLED_LoadsTheAcceptedPathsInOrder) {
  const LoadCase& c = GetParam();
  Write(c.files);
  const Outcome outcome = Run(c.args, c.input);
  if (c.error != nullptr) {
    ExpectError(outcome, c.expected, c.error, NamesOf(c.files));
  } else {
    ExpectEnding(outcome);
    const std::string head = Expand(c.expected) + kExportStarts;
    EXPECT_EQ(outcome.out.substr(0, head.size()), head) << outcome.out;
  }
}

const std::string kParsedA = "Will parse a.ifc\nIFC version: IFC2X3\nParsed a.ifc\n";
const std::string kParsedB = "Will parse b.ifc\nIFC version: IFC2X3\nParsed b.ifc\n";

INSTANTIATE_TEST_SUITE_P(
    AppEndToEnd, Load,
    testing::Values(
        LoadCase{"OneArgument", {{"a.ifc", kIfc2x3}}, {"a.ifc"}, "", kParsedA, nullptr},
        LoadCase{"ArgumentOrderKeptOthersSkipped", {{"a.ifc", kIfc2x3}, {"b.ifc", kIfc2x3}, {"notes.txt", kIfc2x3}},
                 {"b.ifc", "notes.txt", "missing.ifc", "a.ifc"}, "", kParsedB + kParsedA, nullptr},
        LoadCase{"SameFileTwiceLoadsTwice", {{"a.ifc", kIfc2x3}}, {"a.ifc", "a.ifc"}, "", kParsedA + kParsedA, nullptr},
        LoadCase{"AbsoluteArgumentStaysAsGiven", {{"a.ifc", kIfc2x3}}, {"{run}/a.ifc"}, "",
                 "Will parse {run}/a.ifc\nIFC version: IFC2X3\nParsed {run}/a.ifc\n", nullptr},
        LoadCase{"DialogNamesLoadInTheirOrder", {{"a.ifc", kIfc2x3}, {"b.ifc", kIfc2x3}, {"c.txt", kIfc2x3}}, {},
                 "{run}/b.ifc\n{run}/c.txt\n{run}/a.ifc\n\n",
                 std::string(kNoArgument) + "Will parse {run}/b.ifc\nIFC version: IFC2X3\nParsed {run}/b.ifc\n"
                                            "Will parse {run}/a.ifc\nIFC version: IFC2X3\nParsed {run}/a.ifc\n",
                 nullptr},
        LoadCase{"DialogNameIsNotTestedForExistence", {}, {}, "no/such/model.ifc\n",
                 std::string(kNoArgument) + "Will parse /no/such/model.ifc\n", "/no/such/model.ifc"},
        LoadCase{"FileThatIsNotIfc", {{"a.ifc", kNotIfc}}, {"a.ifc"}, "", "Will parse a.ifc\n",
                 "Failed to read IFC file: a.ifc"},
        LoadCase{"EmptyFile", {{"a.ifc", ""}}, {"a.ifc"}, "", "Will parse a.ifc\n", "Failed to read IFC file: a.ifc"},
        LoadCase{"HeaderWithoutSchema", {{"a.ifc", Ifc("()")}}, {"a.ifc"}, "", "Will parse a.ifc\n",
                 "Failed to read IFC file header."},
        LoadCase{"HeaderWithBlankSchema", {{"a.ifc", Ifc("('  ')")}}, {"a.ifc"}, "", "Will parse a.ifc\n",
                 "Failed to read IFC file header."},
        LoadCase{"SecondInputFailsToLoad", {{"a.ifc", kIfc2x3}, {"bad.ifc", kNotIfc}}, {"a.ifc", "bad.ifc", "a.ifc"}, "",
                 kParsedA + "Will parse bad.ifc\n", "Failed to read IFC file: bad.ifc"}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The schema file chosen by the header's schema identifier. An installation holding only the
// expected schema file loads; one holding every schema file but that one cannot open the model.

struct SchemaCase {
  const char* name;
  const char* identifier;
  const char* schema_file;  // null: no rule holds
};

void PrintTo(const SchemaCase& c, std::ostream* os) { *os << c.name; }

class SchemaChoice : public EndToEnd, public testing::WithParamInterface<SchemaCase> {
 protected:
  Outcome RunWith(const Lines& schemas) {
    Write({{"s.ifc", Ifc(std::string("('") + GetParam().identifier + "')")}});
    return Run({"s.ifc"}, "", {}, Install(Engine::kReal, schemas));
  }
  std::string VersionLines() const {
    return std::string("Will parse s.ifc\nIFC version: ") + GetParam().identifier + "\n";
  }
};

TEST_P(SchemaChoice, DISABLED_LoadsWithOnlyTheChosenSchemaInstalled) {
  const SchemaCase& c = GetParam();
  if (c.schema_file == nullptr) {
    ExpectError(RunWith(kAllSchemas), VersionLines(), "Failed to determine schema for IFC file.", {"s.ifc"});
    return;
  }
  const Outcome outcome = RunWith({c.schema_file});
  ExpectEnding(outcome);
  const std::string head = VersionLines() + "Parsed s.ifc\n" + kExportStarts;
  EXPECT_EQ(outcome.out.substr(0, head.size()), head) << outcome.out;
}

TEST_P(SchemaChoice, DISABLED_FailsWithEveryOtherSchemaInstalled) {
  const SchemaCase& c = GetParam();
  if (c.schema_file == nullptr) GTEST_SKIP() << "no schema file is chosen";
  Lines others;
  for (const std::string& schema : kAllSchemas) {
    if (schema != c.schema_file) others.push_back(schema);
  }
  ExpectError(RunWith(others), VersionLines(), "Failed to read IFC file: s.ifc", {"s.ifc"});
}

INSTANTIATE_TEST_SUITE_P(
    AppEndToEnd, SchemaChoice,
    testing::Values(SchemaCase{"IFC2X3", "IFC2X3", "IFC2X3_TC1.exp"},
                    SchemaCase{"IFC2X2_FINAL", "IFC2X2_FINAL", "IFC2X3_TC1.exp"},
                    SchemaCase{"IFC2X4", "IFC2X4", "IFC4_ADD2.exp"},
                    SchemaCase{"IFC4", "IFC4", "IFC4_ADD2.exp"},
                    SchemaCase{"IFC4X1", "IFC4X1", "IFC4X1.exp"},
                    SchemaCase{"IFC4X2_NotIFC4X1", "IFC4X2", "IFC4.exp"},
                    SchemaCase{"IFC4X3_ADD2", "IFC4X3_ADD2", "IFC4X1.exp"},
                    SchemaCase{"LowerCaseIfc4", "ifc4", nullptr}),
    [](const testing::TestParamInfo<SchemaCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Every real model loads, in one run, each with the version line of its header. The models are
// linked into the run folder, so that whatever the run writes beside the first input stays there.

TEST_F(EndToEnd, DISABLED_EveryRealModelLoadsInOneRun) {
  std::ifstream manifest(IFC2VEXL_SHARED_DIR "/ifc/manifest.tsv");
  std::string row;
  std::getline(manifest, row);  // column names
  Lines args;
  std::string expected;
  while (std::getline(manifest, row)) {
    std::vector<std::string> columns;
    std::istringstream fields(row);
    for (std::string field; std::getline(fields, field, '\t');) columns.push_back(field);
    ASSERT_GE(columns.size(), 8u) << row;
    const std::string& name = columns[0];
    const std::string& schema = columns[7];  // FILE_SCHEMA
    fs::create_symlink(fs::path(IFC2VEXL_SHARED_DIR "/ifc") / name, run_ / name);
    args.push_back(name);
    expected += "Will parse " + name + "\nIFC version: " + schema + "\nParsed " + name + "\n";
  }
  ASSERT_FALSE(args.empty());
  const Outcome outcome = Run(args);
  ExpectEnding(outcome);
  expected += kExportStarts;
  EXPECT_EQ(outcome.out.substr(0, expected.size()), expected) << outcome.out.substr(0, 20000);
}

// ---------------------------------------------------------------------------------------------
// Whole conversions: both output files at the base path.

TEST_F(EndToEnd, DISABLED_ConvertsOneModelIntoTwoFilesBesideIt) {
  Write({{"one_wall.ifc", ReadFile(kFixtures / "app_one_wall.ifc")}});
  const Outcome outcome = Run({"{run}/one_wall.ifc"});
  ExpectEnding(outcome);
  const std::string head = Expand("Will parse {run}/one_wall.ifc\nIFC version: IFC4\nParsed {run}/one_wall.ifc\n") + kExportStarts;
  EXPECT_EQ(outcome.out.substr(0, head.size()), head) << outcome.out;
  EXPECT_NE(outcome.out.find("processing id: 3vB2YO$MX4xv5uCqZZG05x consisting of "), std::string::npos) << outcome.out;
  const std::string tail = Expand(".vexl file created, will now start creating _data.json\n"
                                  "Done.\n{run}/one_wall.vexl\n{run}/one_wall_data.json\n");
  ASSERT_GE(outcome.out.size(), tail.size());
  EXPECT_EQ(outcome.out.substr(outcome.out.size() - tail.size()), tail) << outcome.out;
  EXPECT_EQ(FilesInRunFolder(), (std::set<std::string>{"one_wall.ifc", "one_wall.vexl", "one_wall_data.json"}));
  EXPECT_EQ(ReadFile(run_ / "one_wall.vexl").substr(0, 4), std::string("PK\x03\x04"));  // a ZIP archive
  EXPECT_FALSE(ReadFile(run_ / "one_wall_data.json").empty());
}

TEST_F(EndToEnd, DISABLED_TwoInputsAreNamedAfterTheFirstWithTheCountOfTheOthers) {
  const std::string model = ReadFile(kFixtures / "app_one_wall.ifc");
  Write({{"b.ifc", model}, {"a.ifc", model}});
  const Outcome outcome = Run({"b.ifc", "a.ifc"});
  ExpectEnding(outcome);
  const std::string tail = "Done.\nb + 1 more.vexl\nb + 1 more_data.json\n";
  ASSERT_GE(outcome.out.size(), tail.size());
  EXPECT_EQ(outcome.out.substr(outcome.out.size() - tail.size()), tail) << outcome.out;
  EXPECT_EQ(FilesInRunFolder(), (std::set<std::string>{"a.ifc", "b.ifc", "b + 1 more.vexl", "b + 1 more_data.json"}));
}

}  // namespace
