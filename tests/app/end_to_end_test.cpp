// End-to-end tests: every case runs the built ifc2vexl in a folder of its own, with its standard
// input fed from a file and no graphical session, and checks the console text, the files left in
// the folder and the exit status. Every run takes the program's 5 s pause, so each case is its own
// test and ctest runs them side by side.
#include <cstdlib>

#include "tests/app/end_to_end_support.h"

namespace {

using namespace ifc2vexl_e2e;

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

TEST_F(EndToEnd, MissingLibraryFailsAtTheFirstLoadBeforeAnyVersionLine) {
  Write({{"a.ifc", kIfc2x3}});
  const Outcome outcome = Run({"a.ifc"}, "", {}, Install(Engine::kNone));
  ExpectEnding(outcome);
  const std::string head = std::string("Will parse a.ifc\nUnable to load DLL '") + kModule + "' or one of its dependencies: ";
  ASSERT_EQ(outcome.out.substr(0, head.size()), head) << outcome.out;
  EXPECT_NE(outcome.out.find("libifcengine.so", head.size()), std::string::npos) << "no reason from the loader";
  EXPECT_EQ(outcome.out.find("IFC version: "), std::string::npos);
  EXPECT_EQ(FilesInRunFolder(), std::set<std::string>{"a.ifc"});
}

TEST_F(EndToEnd, MissingEntryPointFailsAtItsFirstCallOnly) {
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
  const std::string head = std::string("Will parse a.ifc\nUnable to load DLL '") + kModule + "' or one of its dependencies: ";
  ASSERT_EQ(outcome.out.substr(0, head.size()), head) << outcome.out;
  EXPECT_EQ(outcome.out.find("IFC version: "), std::string::npos);
}

// An engine that crashes the process: the run still ends like an error, with a message, a
// stack trace, the pause and status 255, and the files of an earlier run stay as they were.
struct CrashCase {
  const char* name;
  const char* input;  // the stand-in engine crashes by the name of the file it opens
  const char* signal;
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

class Crash : public EndToEnd, public testing::WithParamInterface<CrashCase> {};

TEST_P(Crash, EndsWithAMessagePauseAndStatus255) {
  const CrashCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reports a bad access itself, before the program's own handler could.
  setenv("ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0", 1);
#endif
  const std::string base = fs::path(c.input).stem().string();
  const Files files = {{c.input, kIfc2x3}, {base + ".vexl", "earlier scene"}, {base + "_data.json", "{}"}};
  Write(files);
  const Outcome outcome = Run({c.input}, "", {}, Install(Engine::kCrashing));
  ExpectEnding(outcome);
  const std::string head = std::string("Will parse ") + c.input + "\nThe conversion was ended by a fatal error (" + c.signal;
  EXPECT_EQ(outcome.out.substr(0, head.size()), head) << outcome.out;
  EXPECT_NE(outcome.out.find(").\n 0# "), std::string::npos) << "no stack trace:\n" << outcome.out;
  EXPECT_EQ(FilesInRunFolder(), NamesOf(files));
  EXPECT_EQ(ReadFile(run_ / (base + ".vexl")), "earlier scene");
  EXPECT_EQ(ReadFile(run_ / (base + "_data.json")), "{}");
}

INSTANTIATE_TEST_SUITE_P(AppEndToEnd, Crash,
                         testing::Values(CrashCase{"NullWrite", "a.ifc", "SIGSEGV: "},
                                         CrashCase{"StackOverflow", "overflow.ifc", "SIGSEGV: "},
                                         CrashCase{"Abort", "abort.ifc", "SIGABRT: "}),
                         [](const testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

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

TEST_P(Load, LoadsTheAcceptedPathsInOrder) {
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

TEST_P(SchemaChoice, LoadsWithOnlyTheChosenSchemaInstalled) {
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

TEST_P(SchemaChoice, FailsWithEveryOtherSchemaInstalled) {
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

TEST_F(EndToEnd, EveryRealModelLoadsInOneRun) {
  // Models of a newer schema than the schema file they are read with: the instances of entities
  // that file lacks are left out, and a line tells.
  const std::map<std::string, std::string> skipped = {
      {"bsi43_linear-placement-of-signal.ifc",
       "Skipped 113 statements (113 of entities the schema lacks); the first is #2293 on line 2276.\n"},
      {"bsiif_Civil3D_BC003_ALX4_IFC4X3.ifc",
       "Skipped 208 statements (208 of entities the schema lacks); the first is #198 on line 211.\n"},
      {"bsiif_Sogelink_STN01_IFC4X3_ADD1.ifc",
       "Skipped 110 statements (110 of entities the schema lacks); the first is #31 on line 38.\n"},
  };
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
    const auto line = skipped.find(name);
    expected += "Will parse " + name + "\nIFC version: " + schema + "\n" + (line != skipped.end() ? line->second : "") +
                "Parsed " + name + "\n";
  }
  ASSERT_FALSE(args.empty());
  const Outcome outcome = Run(args);
  ExpectEnding(outcome);
  expected += kExportStarts;
  EXPECT_EQ(outcome.out.substr(0, expected.size()), expected) << outcome.out.substr(0, 20000);
}

// ---------------------------------------------------------------------------------------------
// Whole conversions: both output files at the base path.

TEST_F(EndToEnd, ConvertsOneModelIntoTwoFilesBesideIt) {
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

// The data export runs beside the writing of the scene file, but what it prints (here a
// quantity of a kind it cannot read, once per read) comes after the scene's lines, as in a run
// of one export after the other.
TEST_F(EndToEnd, DataExportLinesComeAfterTheSceneLines) {
  std::string model = ReadFile(kFixtures / "app_one_wall.ifc");
  const std::string quantity =
      "#94=IFCQUANTITYNUMBER('Count of bolts',$,$,4.,$);\n"
      "#95=IFCELEMENTQUANTITY('2O2Fr$t4X7Zf8NOew3FLP3',$,'Qto_Bolts',$,$,(#94));\n"
      "#96=IFCRELDEFINESBYPROPERTIES('2O2Fr$t4X7Zf8NOew3FLP4',$,$,$,(#70),#95);\n";
  model.insert(model.find("#90="), quantity);
  Write({{"a.ifc", model}});
  const Outcome outcome = Run({"{run}/a.ifc"});
  ExpectEnding(outcome);
  const std::string line = "Property Count of bolts of type IFCQUANTITYNUMBER is not supported and will be skipped.\n";
  const std::string tail = Expand(".vexl file created, will now start creating _data.json\n" + line + line +
                                  "Done.\n{run}/a.vexl\n{run}/a_data.json\n");
  ASSERT_GE(outcome.out.size(), tail.size());
  EXPECT_EQ(outcome.out.substr(outcome.out.size() - tail.size()), tail) << outcome.out;
}

// Standard output into a pipe whose reader is gone before the run starts (as in
// `ifc2vexl a.ifc | head -n 1` once head has its line): every console write fails, quietly,
// and the run goes on to both files and its ending, status 255 after the pause.
TEST_F(EndToEnd, ClosedStandardOutputDoesNotStopTheConversion) {
  Write({{"a.ifc", ReadFile(kFixtures / "app_one_wall.ifc")}});
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    int pipe_ends[2];
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || pipe(pipe_ends) != 0 || chdir(run_.c_str()) != 0) _exit(126);
    close(pipe_ends[0]);
    dup2(pipe_ends[1], STDOUT_FILENO);
    dup2(null, STDIN_FILENO);
    execl(kProgram.c_str(), kProgram.c_str(), "a.ifc", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
  EXPECT_EQ(FilesInRunFolder(), (std::set<std::string>{"a.ifc", "a.vexl", "a_data.json"}));
  EXPECT_EQ(ReadFile(run_ / "a.vexl").substr(0, 4), std::string("PK\x03\x04"));
  EXPECT_EQ(ReadFile(run_ / "a_data.json").back(), '}');
}

TEST_F(EndToEnd, TwoInputsAreNamedAfterTheFirstWithTheCountOfTheOthers) {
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
