#include "platform/core/process.hpp"

#include <glib.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/core/errors.hpp"

extern char** environ;

namespace platform {
namespace {

bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsQuote(char c) {
  return c == '"' || c == '\'';
}

// What a program word may name: any file but a directory.
bool IsProgramFile(const std::string& path) {
  struct stat info = {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// The program's start state of signals (RecordStartSignals).
struct StartSignals {
  sigset_t ignored;  // the signals whose disposition was SIG_IGN
  sigset_t mask;
};

StartSignals EmptyStartSignals() {
  StartSignals start;
  ::sigemptyset(&start.ignored);
  ::sigemptyset(&start.mask);
  return start;
}

StartSignals start_signals = EmptyStartSignals();
bool program_ending = false;

// Everything the child needs, prepared before the process is created: the child
// shares the parent's memory until it runs the program and may not allocate.
struct SpawnPlan {
  const char* path;
  char* const* argv;
  char* const* envp;
  int highest_fd;  // for closing descriptors one by one when close_range is missing
};

// Runs in the child of vfork(): only async-signal-safe calls from here on.
// Every signal is blocked on entry, so no handler of the parent can run here.
[[noreturn]] void RunChild(const SpawnPlan& plan) {
  // The program gets the signal dispositions the parent started with: what was
  // ignored then is ignored, everything else has its default action. This also
  // keeps the parent's handlers from running in the child's copy of its state.
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number == SIGKILL || signal_number == SIGSTOP) continue;
    struct sigaction action = {};
    action.sa_handler =
        ::sigismember(&start_signals.ignored, signal_number) == 1 ? SIG_IGN : SIG_DFL;
    ::sigaction(signal_number, &action, nullptr);
  }

  // None of the parent's descriptors beyond the standard three may reach the
  // program (the window holds its display connection and more).
  bool closed = false;
#ifdef SYS_close_range
  closed = ::syscall(SYS_close_range, 3U, ~0U, 0U) == 0;
#endif
  if (!closed) {
    for (int fd = 3; fd <= plan.highest_fd; ++fd) ::close(fd);
  }

  ::sigprocmask(SIG_SETMASK, &start_signals.mask, nullptr);
  ::execve(plan.path, plan.argv, plan.envp);
  ::_exit(127);
}

int HighestDescriptor() {
  struct rlimit limit = {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur > 0 && limit.rlim_cur <= 1048576) {
    return static_cast<int>(limit.rlim_cur) - 1;
  }
  return 65535;
}

// Creates the child with vfork() and returns its pid (or -1). Kept apart from
// the preparation so that nothing of that lives in the frame the child shares.
[[gnu::noinline]] pid_t SpawnChild(const char* path, char* const* argv, char* const* envp) {
  sigset_t all_signals;
  sigset_t original_mask;
  ::sigfillset(&all_signals);
  const SpawnPlan plan{path, argv, envp, HighestDescriptor()};
  ::pthread_sigmask(SIG_SETMASK, &all_signals, &original_mask);
  const pid_t pid = ::vfork();
  if (pid == 0) RunChild(plan);
  ::pthread_sigmask(SIG_SETMASK, &original_mask, nullptr);
  return pid;
}

void ForgetChild(GPid pid, gint /*wait_status*/, gpointer /*data*/) {
  g_spawn_close_pid(pid);
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view command_line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  const std::size_t n = command_line.size();
  while (i < n) {
    while (i < n && IsSeparator(command_line[i])) ++i;
    if (i >= n) break;
    std::size_t start = i;
    while (i < n && !IsSeparator(command_line[i])) {
      char c = command_line[i];
      ++i;
      if (IsQuote(c)) {
        std::size_t close = command_line.find(c, i);
        i = close == std::string_view::npos ? n : close + 1;
      }
    }
    std::string_view word = command_line.substr(start, i - start);
    if (word.size() >= 2 && IsQuote(word.front()) && word.front() == word.back()) {
      word = word.substr(1, word.size() - 2);
    }
    if (!word.empty()) words.emplace_back(word);
  }
  return words;
}

std::optional<std::string> FindProgram(std::string_view word, std::string_view path_list) {
  if (word.empty()) return std::nullopt;
  std::string name(word);
  if (word.find('/') != std::string_view::npos) {
    if (IsProgramFile(name)) return name;
    return std::nullopt;
  }
  std::size_t start = 0;
  while (start <= path_list.size()) {
    std::size_t end = path_list.find(':', start);
    if (end == std::string_view::npos) end = path_list.size();
    std::string_view directory = path_list.substr(start, end - start);
    start = end + 1;
    if (directory.empty()) continue;  // the current directory is never searched
    std::string candidate(directory);
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    if (IsProgramFile(candidate)) return candidate;
  }
  return std::nullopt;
}

void RecordStartSignals() {
  StartSignals start = EmptyStartSignals();
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    struct sigaction current = {};
    if (::sigaction(signal_number, nullptr, &current) == 0 &&
        (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) {
      ::sigaddset(&start.ignored, signal_number);
    }
  }
  ::pthread_sigmask(SIG_SETMASK, nullptr, &start.mask);
  start_signals = start;
}

void ProgramEnding() {
  program_ending = true;
}

TProcess::TProcess(TComponent* owner) : TComponent(owner) {}

TProcess::~TProcess() {
  // At the end of the program the child needs no one to collect it.
  if (!running_ || program_ending) return;
  // A child watch takes a descriptor (the first one also sets up a wake-up
  // descriptor for GLib's own main context), and GLib ends the program when it
  // cannot have one. With none left, the child is left alone instead.
  const int spare = ::eventfd(0, EFD_CLOEXEC);
  if (spare < 0) return;
  ::close(spare);
  g_child_watch_add(pid_, ForgetChild, nullptr);
}

void TProcess::SetCommandLine(const std::string& command_line) {
  if (command_line == command_line_) return;
  command_line_ = command_line;
  std::vector<std::string> words = SplitCommandLine(command_line_);
  if (words.empty()) {
    executable_.clear();
    parameters_.clear();
    return;
  }
  executable_ = std::move(words.front());
  words.erase(words.begin());
  parameters_ = std::move(words);
}

void TProcess::SetActive(bool active) {
  if (active) {
    if (!Running()) Start();
    return;
  }
  if (!Running()) return;
  // SIGKILL follows at once, on purpose: Stop ends the terminal now, with no time for SIGTERM.
  int sent = ::kill(pid_, SIGTERM);
  if (sent == 0) {
    if (!Running()) return;
    sent = ::kill(pid_, SIGKILL);
  }
  if (sent == 0) Reap();
}

void TProcess::WaitOnExit() {
  if (running_) Reap();
}

// Waits, blocking, for the last child to end and reaps it.
void TProcess::Reap() {
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(pid_, &status, 0);
  } while (result == -1 && errno == EINTR);
  running_ = false;
  wait_status_ = result == pid_ ? status : -1;
}

bool TProcess::Running() {
  if (!running_) return false;
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(pid_, &status, WNOHANG);
  } while (result == -1 && errno == EINTR);
  if (result == 0) return true;
  // Ended and now reaped, or (an error) no longer a child of ours at all.
  running_ = false;
  wait_status_ = result == pid_ ? status : -1;
  return false;
}

void TProcess::Start() {
  const char* path_variable = std::getenv("PATH");
  std::optional<std::string> path =
      FindProgram(executable_, path_variable != nullptr ? path_variable : "");
  if (!path) throw EProcess("Executable not found: \"" + executable_ + "\"");

  std::vector<char*> argv;
  argv.reserve(parameters_.size() + 2);
  argv.push_back(const_cast<char*>(executable_.c_str()));
  for (const std::string& parameter : parameters_) {
    argv.push_back(const_cast<char*>(parameter.c_str()));
  }
  argv.push_back(nullptr);

  const pid_t pid = SpawnChild(path->c_str(), argv.data(), environ);
  if (pid < 0) throw EProcess("Failed to Fork process");
  pid_ = pid;
  running_ = true;
  wait_status_ = -1;
  started_command_line_ = command_line_;
}

namespace {

// Stored properties that change nothing in how a command is started on this
// system; a layout may hold them, with the values that mean "nothing".
struct InertProperty {
  std::string_view name;
  PropertyValue::Kind kind;
  std::string_view only;  // an identifier: the one accepted value; a set: always empty
};

constexpr InertProperty kInertProperties[] = {
    {"Active", PropertyValue::Kind::Identifier, "False"},
    {"ConsoleTitle", PropertyValue::Kind::String, {}},
    {"Options", PropertyValue::Kind::Set, {}},
    {"StartupOptions", PropertyValue::Kind::Set, {}},
    {"Priority", PropertyValue::Kind::Identifier, "ppNormal"},
    {"ShowWindow", PropertyValue::Kind::Identifier, "swoNone"},
    {"WindowColumns", PropertyValue::Kind::Integer, {}},
    {"WindowHeight", PropertyValue::Kind::Integer, {}},
    {"WindowLeft", PropertyValue::Kind::Integer, {}},
    {"WindowRows", PropertyValue::Kind::Integer, {}},
    {"WindowTop", PropertyValue::Kind::Integer, {}},
    {"WindowWidth", PropertyValue::Kind::Integer, {}},
    {"FillAttribute", PropertyValue::Kind::Integer, {}},
    {"Left", PropertyValue::Kind::Integer, {}},  // the place on the design surface
    {"Top", PropertyValue::Kind::Integer, {}},
};

void CheckInert(const InertProperty& property, const PropertyValue& value) {
  const std::string name(property.name);
  switch (property.kind) {
    case PropertyValue::Kind::Identifier:
      if (value.AsIdentifier() != property.only) {
        throw ELayoutError(name + " of a process must be " + std::string(property.only) +
                           ", found " + value.text);
      }
      return;
    case PropertyValue::Kind::Set:
      if (!value.AsSet().empty()) {
        throw ELayoutError(name + " of a process must be empty, found " + value.items.front());
      }
      return;
    case PropertyValue::Kind::String:
      value.AsString();
      return;
    default:
      value.AsInteger();
      return;
  }
}

}  // namespace

bool TProcess::SetProperty(std::string_view name, const PropertyValue& value) {
  if (name == "CommandLine") {
    SetCommandLine(value.AsString());
    return true;
  }
  if (name == "Executable") {
    SetExecutable(value.AsString());
    return true;
  }
  for (const InertProperty& property : kInertProperties) {
    if (name == property.name) {
      CheckInert(property, value);
      return true;
    }
  }
  return TComponent::SetProperty(name, value);
}

}  // namespace platform
