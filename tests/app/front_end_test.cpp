// Unit tests of the front end's pieces that do not end the process: the path rules, the
// extension filter, the progress line and the open-file dialog layer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/base_path.h"
#include "app/open_file_dialog.h"
#include "app/program.h"
#include "app/terminal_file_selection.h"
#include "app/zenity_file_selection.h"

namespace Tolvar::Vexl::IFC::Application {
namespace {

using Names = std::vector<std::string>;

// One row of the base-path table: the first input's path, how many inputs were given, and the
// expected result. The row's why text is printed when that row fails.
struct BasePathCase {
  const char* why;
  const char* first_path;
  std::size_t input_count;
  const char* base_path;
};

// The rows expect these rules: only the last extension of the last component is dropped, and the
// folder part is kept as written, including "./". Doubled separators collapse, and bytes that are
// not UTF-8 pass through unchanged. With N inputs, " + N-1 more" is appended, so 3 inputs give
// "/data/house + 2 more" and 11 give "x + 10 more".
TEST(OutputBasePath, FolderAndNameWithoutLastExtensionThenCountOfFurtherInputs) {
  const BasePathCase cases[] = {
      {"one input in a folder", "/data/house.ifc", 1, "/data/house"},
      {"a bare relative name stays relative", "house.ifc", 1, "house"},
      {"three inputs", "/data/house.ifc", 3, "/data/house + 2 more"},
      {"same path twice counts twice", "b.ifc", 2, "b + 1 more"},
      {"only the last extension goes", "/data/a.b.ifc", 1, "/data/a.b"},
      {"a dot in the folder is no extension", "dir.v2/house", 1, "dir.v2/house"},
      {"a name directly under the root", "/house.ifc", 1, "/house"},
      {"the current-folder step is kept", "./house.ifc", 1, "./house"},
      {"doubled separators collapse", "a//house.ifc", 1, "a/house"},
      {"a name that is only an extension", "dir/.ifc", 1, "dir/"},
      {"a dot before the extension stays", "..ifc", 1, "."},
      {"a name that is not UTF-8 keeps its bytes", "caf\xE9.ifc", 1, "caf\xE9"},
      {"ten further inputs", "x.ifc", 11, "x + 10 more"},
  };
  for (const BasePathCase& c : cases) {
    EXPECT_EQ(OutputBasePath(c.first_path, c.input_count), c.base_path) << c.why;
  }
}

// The match is case-sensitive and looks only at the last component. A trailing slash leaves that
// component empty, so "a.ifc/" fails, while a name that is only ".ifc" passes.
TEST(HasIfcExtension, ExactLowerCaseExtensionOfTheLastComponent) {
  const std::pair<const char*, bool> cases[] = {
      {"a.ifc", true},          {"/x/y.ifc", true},   {"a.txt.ifc", true},     {".ifc", true},
      {"a.IFC", false},         {"a.Ifc", false},     {"a.ifc.txt", false},    {"a.ifcx", false},
      {"dir.ifc/file", false},  {"aifc", false},      {"", false},             {"a.ifc/", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(Program::HasIfcExtension(name), expected) << name;
}

// Each call prints one line: "processing id: <id> consisting of <points> points | <index> of
// <total>". The numbers are not range-checked, so -1, -5 and the largest int appear as given. An
// absent id and an empty id print the same blank.
TEST(PrintProgress, WritesOneLineWithIdPointsAndPosition) {
  // Capture has to start before the first call. GetCapturedStdout ends the capture and returns
  // everything written since it started.
  testing::internal::CaptureStdout();
  Program::PrintProgress(1, 12, std::string("2O2Fr$t4X7Zf8NOew3FLOH"), 148);
  Program::PrintProgress(3, 3, std::nullopt, 0);  // absent id: two blanks in a row
  Program::PrintProgress(-1, 2147483647, std::string(""), -5);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "processing id: 2O2Fr$t4X7Zf8NOew3FLOH consisting of 148 points | 1 of 12\n"
            "processing id:  consisting of 0 points | 3 of 3\n"
            "processing id:  consisting of -5 points | -1 of 2147483647\n");
}

// A drive letter followed by a colon and a separator maps to the root, and backslashes become
// slashes, so "D:\Models\2024" gives "/Models/2024". A bare "c:" with no separator, an empty
// string and a POSIX path all come back unchanged.
TEST(NativeFolder, DriveRootIsTheFileSystemRoot) {
  EXPECT_EQ(NativeFolder("c:\\"), "/");
  EXPECT_EQ(NativeFolder("D:\\Models\\2024"), "/Models/2024");
  EXPECT_EQ(NativeFolder("c:/x"), "/x");
  EXPECT_EQ(NativeFolder("/home/user"), "/home/user");
  EXPECT_EQ(NativeFolder("c:"), "c:");
  EXPECT_EQ(NativeFolder(""), "");
}

// The filter text alternates description and patterns at '|', and patterns split at ';'. A
// trailing description with no patterns, like "dangling", is dropped, and an empty filter yields
// no entries.
TEST(ParseFileFilter, PairsOfDescriptionAndPatterns) {
  const std::vector<FileFilter> single = ParseFileFilter("ifc files (*.ifc)|*.ifc");
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].Description, "ifc files (*.ifc)");
  EXPECT_EQ(single[0].Patterns, Names{"*.ifc"});

  const std::vector<FileFilter> two = ParseFileFilter("Models|*.ifc;*.ifczip|All|*|dangling");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].Patterns, (Names{"*.ifc", "*.ifczip"}));
  EXPECT_EQ(two[1].Description, "All");
  EXPECT_TRUE(ParseFileFilter("").empty());
}

// A chosen value of nullopt means the selection was cancelled.
struct TerminalCase {
  const char* why;
  const char* input;
  bool multiselect;
  std::optional<Names> chosen;
};

// Lines are read until an empty line or the end of input confirms. An empty line before any path
// cancels. Relative names are joined to the folder "/m", and a trailing CR is stripped. Spaces and
// duplicates are kept. Single selection stops after the first name.
TEST(SelectFilesOnTerminal, OnePathPerLineEmptyLineConfirmsNothingCancels) {
  const TerminalCase cases[] = {
      {"no input at all cancels", "", true, std::nullopt},
      {"an empty line before any path cancels", "\n", true, std::nullopt},
      {"names in order, relative ones from the folder", "b.ifc\nsub/a.ifc\n\n", true, Names{"/m/b.ifc", "/m/sub/a.ifc"}},
      {"lines after the confirming empty line are not read", "a.ifc\n\nb.ifc\n", true, Names{"/m/a.ifc"}},
      {"the end of input confirms", "a.ifc\nb.txt", true, Names{"/m/a.ifc", "/m/b.txt"}},
      {"absolute paths stay", "/abs/x.ifc\n\n", true, Names{"/abs/x.ifc"}},
      {"line ends of another platform", "a.ifc\r\n\r\n", true, Names{"/m/a.ifc"}},
      {"blanks are part of the name", " my file.ifc \n", true, Names{"/m/ my file.ifc "}},
      {"the same name twice is chosen twice", "a.ifc\na.ifc\n", true, Names{"/m/a.ifc", "/m/a.ifc"}},
      {"single selection takes the first name", "a.ifc\nb.ifc\n", false, Names{"/m/a.ifc"}},
  };
  for (const TerminalCase& c : cases) {
    std::istringstream input(c.input);
    // A null prompt stream means nothing is written. The row's why text labels the failure.
    EXPECT_EQ(SelectFilesOnTerminal(input, nullptr, "/m", c.multiselect), c.chosen) << c.why;
  }
}

// The prompt names the folder, and the typed input is not echoed back into it.
TEST(SelectFilesOnTerminal, PromptNamesTheFolderAndWritesNothingElse) {
  std::istringstream input("a.ifc\n");
  std::ostringstream prompt;
  ASSERT_TRUE(SelectFilesOnTerminal(input, &prompt, "/", true));
  EXPECT_NE(prompt.str().find("relative to /)"), std::string::npos) << prompt.str();
  EXPECT_EQ(prompt.str().find("a.ifc"), std::string::npos);
}

// The vector starts with the program name. "--multiple" appears only for multiselect, and names
// are separated by newlines. Each filter is rendered as "description | patterns". A slash is
// appended to a folder that lacks one, so "/data" becomes "/data/" while "/" stays "/".
TEST(ZenityArguments, FileSelectionWithFilterFolderAndMultipleNames) {
  EXPECT_EQ(ZenityArguments("/", ParseFileFilter("ifc files (*.ifc)|*.ifc"), true),
            (Names{"zenity", "--file-selection", "--multiple", "--separator=\n",
                   "--file-filter=ifc files (*.ifc) | *.ifc", "--filename=/"}));
  EXPECT_EQ(ZenityArguments("/data", {}, false), (Names{"zenity", "--file-selection", "--separator=\n", "--filename=/data/"}));
}

// Puts a zenity of ours on the PATH of a graphical session: it records its arguments (NUL
// separated) and answers with the output and status the test asks for.
class FakeZenity : public testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place, giving each test its own folder. The script writes each
  // argument NUL-terminated, prints a warning on stderr so the test can check it is discarded,
  // then prints the requested output and exits with the requested status.
  void SetUp() override {
    char pattern[] = "/tmp/ifc2vexl_zenity_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    const std::filesystem::path script = folder_ / "zenity";
    std::ofstream(script) << "#!/bin/sh\n"
                             "printf '%s\\0' \"$@\" > \"$FAKE_ZENITY_ARGS\"\n"
                             "echo 'Gtk-WARNING: no transient parent' >&2\n"
                             "printf '%s' \"$FAKE_ZENITY_OUTPUT\"\n"
                             "exit \"$FAKE_ZENITY_STATUS\"\n";
    // The script must be executable, or the PATH lookup cannot run it.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // The variables are saved before any change so TearDown can restore them.
    Save("PATH");
    Save("DISPLAY");
    Save("WAYLAND_DISPLAY");
    // saved_.front() is PATH because it was saved first. Prefixing the temp folder makes this
    // zenity win the PATH lookup, and "/usr/bin:/bin" is used when PATH was unset.
    setenv("PATH", (folder_.string() + ":" + saved_.front().second.value_or("/usr/bin:/bin")).c_str(), 1);
    // Setting DISPLAY and removing WAYLAND_DISPLAY makes the session look graphical in one fixed
    // way.
    setenv("DISPLAY", ":77", 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("FAKE_ZENITY_ARGS", (folder_ / "args").c_str(), 1);
  }

  // Variables that existed are restored, those that were absent are unset, and then the temp
  // folder with the script and the args file is removed.
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    std::filesystem::remove_all(folder_);
  }

  // The script reads these variables when it runs, so Answer must be called before ShowDialog.
  static void Answer(const std::string& output, int status) {
    setenv("FAKE_ZENITY_OUTPUT", output.c_str(), 1);
    setenv("FAKE_ZENITY_STATUS", std::to_string(status).c_str(), 1);
  }

  // The file is split at NUL bytes. "$@" does not include argv[0], so this list lacks the leading
  // "zenity" that ZenityArguments returns.
  Names RecordedArguments() const {
    std::ifstream in(folder_ / "args", std::ios::binary);
    Names arguments;
    std::string argument;
    while (std::getline(in, argument, '\0')) arguments.push_back(argument);
    return arguments;
  }

  // An InitialDirectory of "c:\" goes through the drive-root rule to "/", which is why the
  // recorded filename argument is "--filename=/".
  static OpenFileDialog IfcDialog() {
    OpenFileDialog dialog;
    dialog.InitialDirectory = "c:\\";
    dialog.Filter = "ifc files (*.ifc)|*.ifc";
    dialog.Multiselect = true;
    dialog.RestoreDirectory = true;
    return dialog;
  }

 private:
  // An unset variable is recorded as nullopt so TearDown knows to unset it rather than set it
  // empty.
  void Save(const char* name) {
    const char* value = std::getenv(name);
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }

  std::filesystem::path folder_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Status 0 with names gives OK. The names keep their order, and stderr stays empty even though the
// script wrote a warning.
TEST_F(FakeZenity, ConfirmedSelectionGivesTheNamesInOrder) {
  // Names that a shell would expand or split arrive unchanged: no shell runs between us and zenity.
  Answer("/m/b.ifc\n/m/$HOME a;b.txt\n/m/a.ifc\n", 0);
  OpenFileDialog dialog = IfcDialog();
  testing::internal::CaptureStderr();
  ASSERT_EQ(dialog.ShowDialog(), DialogResult::OK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // zenity's warnings are discarded
  EXPECT_EQ(dialog.FileNames(), (Names{"/m/b.ifc", "/m/$HOME a;b.txt", "/m/a.ifc"}));
  EXPECT_EQ(RecordedArguments(), (Names{"--file-selection", "--multiple", "--separator=\n",
                                        "--file-filter=ifc files (*.ifc) | *.ifc", "--filename=/"}));
}

// A nonzero status (1 or 255) cancels even when names were printed. Status 0 with no output, or
// only a newline, also cancels. In every case FileNames ends up empty.
TEST_F(FakeZenity, CancelledFailedOrEmptySelectionCancels) {
  const std::pair<const char*, int> answers[] = {{"", 1}, {"/m/a.ifc\n", 1}, {"", 0}, {"\n", 0}, {"/m/a.ifc\n", 255}};
  for (const auto& [output, status] : answers) {
    Answer(output, status);
    OpenFileDialog dialog = IfcDialog();
    EXPECT_EQ(dialog.ShowDialog(), DialogResult::Cancel) << status << " " << output;
    EXPECT_TRUE(dialog.FileNames().empty());
  }
}

}  // namespace
}  // namespace Tolvar::Vexl::IFC::Application
