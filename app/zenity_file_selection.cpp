/*
 * Shows zenity's file chooser as a child process and collects the chosen paths from its standard
 * output. FindZenity locates the executable on PATH, and ZenityArguments builds its argument list
 * from the folder, filters and selection mode. RunZenity spawns it with standard output into a
 * pipe, reads the pipe to its end, then waits for the exit status. A nonzero status or no names
 * means cancel.
 */
#include "app/zenity_file_selection.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/errors.h"

// The child is given this process's environment, since posix_spawn takes it explicitly.
extern char** environ;

namespace Tolvar::Vexl::IFC::Application {

namespace {

// Names come back one per line; a newline cannot be typed into a file name in zenity's chooser.
constexpr char kSeparator = '\n';

// Closes a descriptor once, on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }
  int Get() const { return fd_; }
  // Resetting fd_ makes a second Close, including the destructor's, do nothing.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return text;
    }
  }
}

int WaitFor(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    // A waitpid failure other than EINTR, or a child ended by a signal, counts as -1, which
    // RunZenity treats as a cancel.
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> SplitNames(std::string_view text) {
  std::vector<std::string> names;
  while (!text.empty()) {
    const std::size_t end = text.find(kSeparator);
    const std::string_view name = text.substr(0, end);
    // Empty pieces, such as the one after a trailing newline, are skipped.
    if (!name.empty()) names.emplace_back(name);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return names;
}

}  // namespace

std::optional<std::string> FindZenity() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view folders(path);
  while (true) {
    const std::size_t end = folders.find(':');
    std::string folder(folders.substr(0, end));
    // An empty PATH entry means the current folder, as in the shell's search rules.
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/zenity";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(end + 1);
  }
}

std::vector<std::string> ZenityArguments(const std::string& initial_folder,
                                         const std::vector<FileFilter>& filters, bool multiselect) {
  std::vector<std::string> arguments{"zenity", "--file-selection"};
  if (multiselect) arguments.emplace_back("--multiple");
  // The separator is the newline itself, matching SplitNames.
  arguments.push_back(std::string("--separator=") + kSeparator);
  for (const FileFilter& filter : filters) {
    // The filter "ifc files (*.ifc)" with "*.ifc" becomes "--file-filter=ifc files (*.ifc) |
    // *.ifc".
    std::string argument = "--file-filter=" + filter.Description + " |";
    for (const std::string& pattern : filter.Patterns) argument += " " + pattern;
    arguments.push_back(std::move(argument));
  }
  if (!initial_folder.empty()) {
    // A trailing separator makes zenity open the folder instead of preselecting a file.
    std::string folder = initial_folder;
    if (folder.back() != '/') folder.push_back('/');
    arguments.push_back("--filename=" + folder);
  }
  return arguments;
}

std::optional<std::vector<std::string>> RunZenity(const std::string& zenity_path,
                                                  const std::vector<std::string>& arguments) {
  int pipe_fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child except the dup2'd copy on its stdout, so
  // zenity holds no stray read end.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw IOError(std::string("Unable to start zenity: ") + std::strerror(errno));
  Descriptor read_end(pipe_fds[0]);
  Descriptor write_end(pipe_fds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, write_end.Get(), STDOUT_FILENO);
  // Zenity's diagnostics are discarded so they do not mix into the console.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  std::vector<char*> argv;
  // The pointers borrow from arguments, which outlives the spawn call.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, zenity_path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw IOError("Unable to start zenity: " + std::string(std::strerror(spawned)));

  write_end.Close();  // so that the read ends when zenity closes its output
  const std::string output = ReadAll(read_end.Get());
  // Reading to end of file before waiting keeps zenity from blocking on a full pipe.
  const int status = WaitFor(child);
  if (status != 0) return std::nullopt;
  std::vector<std::string> names = SplitNames(output);
  if (names.empty()) return std::nullopt;
  return names;
}

}  // namespace Tolvar::Vexl::IFC::Application
