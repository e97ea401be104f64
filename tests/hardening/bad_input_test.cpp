// Bad inputs through the real program: each case prepares a run folder (and, where it needs one,
// its own installation of the program), runs ifc2vexl on it with a time limit and checks that the
// run ends by itself after its pause with status 255 and a message on the console, and that the
// files it leaves are whole: either no output at all after an error report, or a complete scene
// archive and a complete JSON document after "Done.". Each case is its own test (5 s pause each).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>

#include "tests/app/end_to_end_support.h"

namespace {

using namespace ifc2vexl_e2e;

const fs::path kOneWall = kFixtures / "app_one_wall.ifc";
const fs::path kHouse = IFC2VEXL_SHARED_DIR "/ifc/wifc_IfcOpenHouse_IFC4.ifc";

std::string Model(const std::string& data) {
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
         "FILE_NAME('m.ifc','2026-12-15T00:00:00',(''),(''),'','','');\nFILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n" +
         data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// How the run must end.
enum class Expect {
  kError,    // an error report (message + stack trace) and no output files
  kEither,   // an error report and no output files, or "Done." and both files whole
  kSuccess,  // "Done." and both files whole
};

class BadInput;

struct BadInputCase {
  const char* name;
  // Prepares the run folder; returns the arguments. May install a program of its own.
  std::function<Lines(BadInput&)> prepare;
  Expect expect;
  const char* message;  // a text the console must hold (the error report's message); may be null
};

void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

class BadInput : public EndToEnd, public testing::WithParamInterface<BadInputCase> {
 public:
  const fs::path& run() const { return run_; }
  fs::path installed() {
    program_ = Install(Engine::kReal);
    return program_;
  }
  fs::path program_ = kProgram;

  // Output names of a run whose first input is `input` (a path below the run folder).
  static std::pair<fs::path, fs::path> Outputs(const fs::path& input) {
    fs::path base = input;
    base.replace_extension();
    return {base.string() + ".vexl", base.string() + "_data.json"};
  }
};

// The one-wall fixture with `from` replaced by `to` (each given once in it).
std::string OneWallWith(std::string_view from, std::string_view to) {
  std::string text = ReadFile(kOneWall);
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The one-wall fixture with its wall's profile an arc of a circle trimmed at `parameter` (and at
// 90 degrees), closed by its chord.
std::string OneWallWithTrimmedCircle(const std::string& parameter) {
  return OneWallWith("#83=IFCRECTANGLEPROFILEDEF(.AREA.,$,#84,4000.,200.);",
                     "#83=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#87);\n"
                     "#87=IFCTRIMMEDCURVE(#88,(IFCPARAMETERVALUE(" + parameter + ")),(IFCPARAMETERVALUE(90.)),.T.,.PARAMETER.);\n"
                     "#88=IFCCIRCLE(#84,1000.);");
}

std::string Cut(const fs::path& model, double fraction) {
  const std::string text = ReadFile(model);
  return text.substr(0, static_cast<std::size_t>(static_cast<double>(text.size()) * fraction));
}

Lines WriteOne(BadInput& t, const std::string& content, const std::string& name = "a.ifc") {
  WriteFile(t.run() / name, content);
  return {name};
}

// A ZIP archive is whole when it starts with a local header and ends with its central directory.
void ExpectWholeArchive(const fs::path& path) {
  const std::string bytes = ReadFile(path);
  ASSERT_GE(bytes.size(), 22u) << path;
  EXPECT_EQ(bytes.substr(0, 4), std::string("PK\3\4", 4)) << path;
  EXPECT_NE(bytes.rfind(std::string("PK\5\6", 4)), std::string::npos) << path << " has no central directory";
}

void ExpectWholeJson(const fs::path& path) {
  EXPECT_TRUE(nlohmann::json::accept(ReadFile(path))) << path << " is no whole JSON document";
}

TEST_P(BadInput, EndsWithAMessageAndStatus255AndLeavesOnlyWholeFiles) {
  const BadInputCase& c = GetParam();
  const Lines args = c.prepare(*this);
  std::set<std::string> before = FilesInRunFolder();
  const Outcome outcome = Run(args, "", {}, program_);
  ASSERT_FALSE(outcome.timed_out) << "hung";
  ASSERT_TRUE(outcome.exited) << "ended by a signal\n" << outcome.out << outcome.err;
  EXPECT_EQ(outcome.status, 255) << outcome.out;
  EXPECT_EQ(outcome.err.find("Sanitizer"), std::string::npos) << outcome.err;
  // The ending after a fatal signal is orderly too, but a bad input must never get that far.
  EXPECT_EQ(outcome.out.find("ended by a fatal error"), std::string::npos) << "crashed:\n" << outcome.out;
  if (c.message != nullptr) {
    EXPECT_NE(outcome.out.find(c.message), std::string::npos) << outcome.out;
  }

  const bool done = outcome.out.find("\nDone.\n") != std::string::npos;
  const bool reported = outcome.out.find(" 0# ") != std::string::npos;
  if (c.expect == Expect::kError) {
    EXPECT_FALSE(done) << outcome.out;
  }
  if (c.expect == Expect::kSuccess) {
    EXPECT_TRUE(done) << outcome.out;
  }
  EXPECT_TRUE(done != reported) << "neither done nor an error report, or both:\n" << outcome.out;
  // The run's last console line before any stack trace, for the log.
  std::string head = outcome.out.substr(0, outcome.out.find("\n 0# "));
  while (!head.empty() && head.back() == '\n') head.pop_back();
  std::cout << "[ ending   ] " << head.substr(head.rfind('\n') + 1) << "\n";
  const auto [scene, data] = BadInput::Outputs(run_ / args.front());
  if (done) {
    ExpectWholeArchive(scene);
    ExpectWholeJson(data);
  } else {
    EXPECT_EQ(FilesInRunFolder(), before) << "an error left files behind";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hardening, BadInput,
    testing::Values(
        BadInputCase{"EmptyFile", [](BadInput& t) { return WriteOne(t, ""); }, Expect::kError,
                     "Failed to read IFC file: a.ifc"},
        BadInputCase{"BinaryFileNamedIfc",
                     [](BadInput& t) {
                       std::string bytes;
                       for (int i = 0; i < 65536; ++i) bytes += static_cast<char>((i * 7919 + i / 13) & 0xFF);
                       return WriteOne(t, bytes);
                     },
                     Expect::kError, "Failed to read IFC file: a.ifc"},
        BadInputCase{"CutAt10Percent", [](BadInput& t) { return WriteOne(t, Cut(kHouse, 0.1)); }, Expect::kEither, nullptr},
        BadInputCase{"CutAt50Percent", [](BadInput& t) { return WriteOne(t, Cut(kHouse, 0.5)); }, Expect::kEither, nullptr},
        BadInputCase{"CutAt90Percent", [](BadInput& t) { return WriteOne(t, Cut(kHouse, 0.9)); }, Expect::kEither, nullptr},
        BadInputCase{"UnterminatedString",
                     [](BadInput& t) {
                       return WriteOne(t, Model("#1=IFCPROJECT('0YvctVUKr0kugbFTf53O9L',$,'Project,$,$,$,$,$,$);\n"));
                     },
                     Expect::kEither, nullptr},
        BadInputCase{"HundredMegabyteString",
                     [](BadInput& t) {
                       return WriteOne(t, Model("#1=IFCPROJECT('0YvctVUKr0kugbFTf53O9L',$,'" + std::string(100u << 20, 'x') +
                                                "',$,$,$,$,$,$);\n"));
                     },
                     Expect::kEither, nullptr},
        BadInputCase{"MillionNestedLists",
                     [](BadInput& t) {
                       return WriteOne(t, Model("#1=IFCPROJECT('0YvctVUKr0kugbFTf53O9L',$,'P',$,$,$,$," +
                                                std::string(1000000, '(') + std::string(1000000, ')') + ",$);\n"));
                     },
                     Expect::kEither, nullptr},
        BadInputCase{"ReferenceCycleInAggregation",
                     [](BadInput& t) {
                       return WriteOne(t, Model("#1=IFCPROJECT('0YvctVUKr0kugbFTf53O9L',$,'P',$,$,$,$,$,$);\n"
                                                "#2=IFCSITE('1YvctVUKr0kugbFTf53O9L',$,'S',$,$,$,$,$,.ELEMENT.,$,$,$,$,$);\n"
                                                "#3=IFCBUILDING('2YvctVUKr0kugbFTf53O9L',$,'B',$,$,$,$,$,.ELEMENT.,$,$,$);\n"
                                                "#4=IFCRELAGGREGATES('3YvctVUKr0kugbFTf53O9L',$,$,$,#1,(#2));\n"
                                                "#5=IFCRELAGGREGATES('4YvctVUKr0kugbFTf53O9L',$,$,$,#2,(#3));\n"
                                                "#6=IFCRELAGGREGATES('5YvctVUKr0kugbFTf53O9L',$,$,$,#3,(#1,#2));\n"));
                     },
                     Expect::kEither, nullptr},
        BadInputCase{"ReferenceCycleInPlacements",
                     [](BadInput& t) {
                       return WriteOne(t, Model("#1=IFCPROJECT('0YvctVUKr0kugbFTf53O9L',$,'P',$,$,$,$,$,$);\n"
                                                "#2=IFCCARTESIANPOINT((0.,0.,0.));\n#3=IFCAXIS2PLACEMENT3D(#2,$,$);\n"
                                                "#4=IFCLOCALPLACEMENT(#5,#3);\n#5=IFCLOCALPLACEMENT(#4,#3);\n"
                                                "#6=IFCWALL('6YvctVUKr0kugbFTf53O9L',$,'W',$,$,#4,$,$,$);\n"));
                     },
                     Expect::kEither, nullptr},
        // A trim far off the circle once turned the arc's end for ever; one not finite is refused.
        // Degenerate contacts in opening subtraction: a recess whose box corner lies on the slab's corner.
        BadInputCase{"RecessWithItsCornerOnTheSlabCorner",
                     [](BadInput& t) {
                       fs::copy_file(kFixtures / "geometry_recess_on_corner.ifc", t.run() / "a.ifc");
                       return Lines{"a.ifc"};
                     },
                     Expect::kSuccess, "Done."},
        // Coordinates beyond the scene's range leave their shapes out; the run ends "Done.".
        BadInputCase{"ShapesBeyondTheSceneRange",
                     [](BadInput& t) {
                       fs::copy_file(kFixtures / "scene_out_of_range.ifc", t.run() / "a.ifc");
                       return Lines{"a.ifc"};
                     },
                     Expect::kSuccess, "Done."},
        BadInputCase{"TrimmedCircleAtAHugeParameter",
                     [](BadInput& t) { return WriteOne(t, OneWallWithTrimmedCircle("1.E23")); }, Expect::kSuccess, "Done."},
        BadInputCase{"TrimmedCircleAtAnInfiniteParameter",
                     [](BadInput& t) { return WriteOne(t, OneWallWithTrimmedCircle("1.E309")); }, Expect::kSuccess,
                     "Done."},
        // Broken statements are left out, the rest is read, and the console tells.
        BadInputCase{"ProjectWithoutItsEquals",
                     [](BadInput& t) { return WriteOne(t, OneWallWith("#1=IFCPROJECT(", "#1 IFCPROJECT(")); },
                     Expect::kSuccess, "Done."},
        BadInputCase{"WallIdWithAnEqualsForADigit",
                     [](BadInput& t) { return WriteOne(t, OneWallWith("#70=IFCWALL(", "#7=0=IFCWALL(")); },
                     Expect::kSuccess, "\nSkipped 1 statement (1 unreadable); the first is #7 on line 23.\n"},
        BadInputCase{"SignatureTwiceAfterAStrayByte",
                     [](BadInput& t) { return WriteOne(t, "x\nISO-10303-21;\n" + ReadFile(kOneWall)); }, Expect::kSuccess,
                     "Done."},
        BadInputCase{"SchemaOnlyAsAnEighthFileNameParameter",
                     [](BadInput& t) {
                       return WriteOne(t, OneWallWith("'hand written','');\nFILE_SCHEMA(('IFC4'));",
                                                      "'hand written','','IFC4');"));
                     },
                     Expect::kError, "Failed to read IFC file header."},
        BadInputCase{"MissingSchemaFolder",
                     [](BadInput& t) {
                       const fs::path program = t.installed();
                       fs::remove_all(program.parent_path() / "ifcengine/schemas");
                       fs::copy_file(kOneWall, t.run() / "a.ifc");
                       return Lines{"a.ifc"};
                     },
                     Expect::kError, "Failed to read IFC file: a.ifc"},
        // Tests run as root, where permissions do not stop a write: the scene's path is taken by
        // a folder instead, which no user can open as a file.
        BadInputCase{"OutputPathNotWritable",
                     [](BadInput& t) {
                       fs::copy_file(kOneWall, t.run() / "a.ifc");
                       fs::create_directories(t.run() / "a.vexl");
                       return Lines{"a.ifc"};
                     },
                     Expect::kError, "The scene file could not be written: a.vexl: the path is a folder"},
        // Arguments that name no regular file are skipped like missing ones: a FIFO or a device
        // would block the engine's open for ever.
        BadInputCase{"FifoAndDeviceNamedIfcAreSkipped",
                     [](BadInput& t) {
                       fs::copy_file(kOneWall, t.run() / "a.ifc");
                       EXPECT_EQ(::mkfifo((t.run() / "fifo.ifc").c_str(), 0600), 0);
                       fs::create_symlink("/dev/zero", t.run() / "zero.ifc");
                       return Lines{"a.ifc", "fifo.ifc", "zero.ifc"};
                     },
                     Expect::kSuccess, "Done.\na.vexl\na_data.json"},
        // Linux allows any bytes in a name: a Latin-1 one reaches the engine as it is.
        BadInputCase{"NameThatIsNotUtf8",
                     [](BadInput& t) {
                       fs::copy_file(kOneWall, t.run() / "caf\xE9.ifc");
                       return Lines{"caf\xE9.ifc"};
                     },
                     Expect::kSuccess, "Done.\ncaf\xE9.vexl\ncaf\xE9_data.json"},
        BadInputCase{"PathWithSpacesQuotesAndNonAscii",
                     [](BadInput& t) {
                       const std::string name = "dir with 'single' \"double\" ümlaut 模型/wall $HOME `x`.ifc";
                       fs::create_directories((t.run() / name).parent_path());
                       fs::copy_file(kOneWall, t.run() / name);
                       return Lines{name};
                     },
                     Expect::kSuccess, "Done."}),
    [](const testing::TestParamInfo<BadInputCase>& info) { return std::string(info.param.name); });

// A failed run over a model that converted before leaves the earlier files as they were.
TEST_F(EndToEnd, FailedRunLeavesTheFilesOfAnEarlierRunWhole) {
  const fs::path input = run_ / "a.ifc";
  fs::copy_file(kHouse, input);
  const Outcome first = Run({"a.ifc"});
  ASSERT_NE(first.out.find("\nDone.\n"), std::string::npos) << first.out;
  const std::string scene = ReadFile(run_ / "a.vexl"), data = ReadFile(run_ / "a_data.json");

  WriteFile(input, Cut(kHouse, 0.5).append("#999999=IFCWALL('"));
  const Outcome second = Run({"a.ifc"});
  ASSERT_TRUE(second.exited);
  EXPECT_EQ(second.status, 255);
  if (second.out.find("\nDone.\n") == std::string::npos) {
    EXPECT_EQ(ReadFile(run_ / "a.vexl"), scene);
    EXPECT_EQ(ReadFile(run_ / "a_data.json"), data);
  } else {
    ExpectWholeArchive(run_ / "a.vexl");
    ExpectWholeJson(run_ / "a_data.json");
  }
}

}  // namespace
