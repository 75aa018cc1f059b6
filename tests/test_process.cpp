// Tests of the process component: splitting command lines, finding programs,
// starting, checking, stopping and releasing children.
#include "platform/core/process.hpp"

#include <fcntl.h>
#include <glib.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/errors.hpp"
#include "test_support.hpp"

// Every kill() of this program, the process component's included, goes through
// here on its way to the kernel, so that a test can see which signals were sent
// to whom, and in which order, also where the receiver cannot tell.
struct SentSignal {
  pid_t pid;
  int signal;
  bool operator==(const SentSignal&) const = default;
};
std::vector<SentSignal>* sent_signals = nullptr;  // where kill() records, if anywhere

extern "C" int kill(pid_t pid, int signal) noexcept {
  if (sent_signals != nullptr) sent_signals->push_back({pid, signal});
  return static_cast<int>(::syscall(SYS_kill, pid, signal));
}

void PrintTo(const SentSignal& sent, std::ostream* out) {
  *out << "signal " << sent.signal << " to " << sent.pid;
}

namespace platform {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TempDir;

// Writes a file that the test needs; the test stops when it cannot.
void WriteFile(const std::string& path, const std::string& text, mode_t mode) {
  ASSERT_TRUE(test_support::WriteFile(path, text, mode)) << path;
}

// ---------------------------------------------------------------------------
// Helpers

// Sets (or, with nullopt, removes) an environment variable for one scope.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvironmentVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Gives a signal another disposition for one scope.
class SignalDisposition {
 public:
  SignalDisposition(int signal_number, void (*handler)(int)) : signal_number_(signal_number) {
    struct sigaction action = {};
    action.sa_handler = handler;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, &old_);
  }
  ~SignalDisposition() { ::sigaction(signal_number_, &old_, nullptr); }
  SignalDisposition(const SignalDisposition&) = delete;
  SignalDisposition& operator=(const SignalDisposition&) = delete;

 private:
  int signal_number_;
  struct sigaction old_ = {};
};

// Blocks a signal in the calling thread for one scope.
class BlockedSignal {
 public:
  explicit BlockedSignal(int signal_number) {
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, signal_number);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~BlockedSignal() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  BlockedSignal(const BlockedSignal&) = delete;
  BlockedSignal& operator=(const BlockedSignal&) = delete;

 private:
  sigset_t old_;
};

// Records the signals that this program sends during one scope.
class SignalLog {
 public:
  SignalLog() { sent_signals = &sent_; }
  ~SignalLog() { sent_signals = nullptr; }
  SignalLog(const SignalLog&) = delete;
  SignalLog& operator=(const SignalLog&) = delete;

  const std::vector<SentSignal>& Sent() const { return sent_; }

 private:
  std::vector<SentSignal> sent_;
};

class CurrentDirectory {
 public:
  explicit CurrentDirectory(const fs::path& path) : old_(fs::current_path()) {
    fs::current_path(path);
  }
  ~CurrentDirectory() { fs::current_path(old_); }
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  fs::path old_;
};

// Polls until `done` holds; the bound only keeps a fault from hanging the run.
template <typename Predicate>
bool Eventually(Predicate done) {
  for (int i = 0; i < 10000; ++i) {
    if (done()) return true;
    ::usleep(1000);
  }
  return done();
}

// As Eventually, running the GLib main context between the polls.
template <typename Predicate>
bool EventuallyWithMainLoop(Predicate done) {
  for (int i = 0; i < 10000; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    ::usleep(1000);
  }
  return done();
}

// The fields of /proc/<pid>/stat after the command name: [0] is the state,
// [1] the parent, [2] the process group. Empty when the process is gone.
std::vector<std::string> StatFields(pid_t pid) {
  std::string text = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t end_of_name = text.rfind(')');
  if (end_of_name == std::string::npos) return {};
  std::istringstream rest(text.substr(end_of_name + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

// The argument words of a process, once its program has set them up (the
// parent goes on while the kernel still finishes the exec).
std::string ArgumentsOf(pid_t pid) {
  std::string arguments;
  Eventually([&] {
    arguments = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    return !arguments.empty();
  });
  return arguments;
}

std::string NulTerminated(std::initializer_list<std::string> words) {
  std::string text;
  for (const std::string& word : words) text += word + '\0';
  return text;
}

bool Exists(pid_t pid) {
  return fs::exists("/proc/" + std::to_string(pid));
}

char State(pid_t pid) {
  std::vector<std::string> fields = StatFields(pid);
  return fields.empty() ? '\0' : fields[0][0];
}

bool IsZombie(pid_t pid) {
  return State(pid) == 'Z';
}

// A signal set line of /proc/<pid>/status ("SigBlk", "ShdPnd", ...).
std::uint64_t StatusMask(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1), nullptr, 16);
  }
  ADD_FAILURE() << "no " << key << " for " << pid;
  return 0;
}

constexpr std::uint64_t Bit(int signal_number) {
  return std::uint64_t{1} << (signal_number - 1);
}

std::uint64_t Bits(const std::vector<int>& signal_numbers) {
  std::uint64_t bits = 0;
  for (const int signal_number : signal_numbers) bits |= Bit(signal_number);
  return bits;
}

// Records a start state (RecordStartSignals) with these signals ignored and
// blocked, then gives the test process back its own dispositions and mask; at
// the end of the scope the test process's own state is recorded again.
class RecordedStart {
 public:
  RecordedStart(const std::vector<int>& ignored, const std::vector<int>& blocked) {
    std::vector<std::unique_ptr<SignalDisposition>> dispositions;
    for (const int signal_number : ignored) {
      dispositions.push_back(std::make_unique<SignalDisposition>(signal_number, SIG_IGN));
    }
    sigset_t mask;
    ::sigemptyset(&mask);
    for (const int signal_number : blocked) ::sigaddset(&mask, signal_number);
    sigset_t own_mask;
    ::pthread_sigmask(SIG_BLOCK, &mask, &own_mask);
    RecordStartSignals();
    ::pthread_sigmask(SIG_SETMASK, &own_mask, nullptr);
  }
  ~RecordedStart() { RecordStartSignals(); }
  RecordedStart(const RecordedStart&) = delete;
  RecordedStart& operator=(const RecordedStart&) = delete;
};

std::set<pid_t> ChildrenOf(pid_t parent) {
  std::set<pid_t> children;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    std::vector<std::string> fields = StatFields(pid);
    if (fields.size() > 1 && std::stoi(fields[1]) == parent) children.insert(pid);
  }
  return children;
}

bool Reaped(pid_t pid) {
  errno = 0;
  return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD && !Exists(pid);
}

std::vector<std::string> Split(std::string_view text) {
  return SplitCommandLine(text);
}

// ---------------------------------------------------------------------------
// Splitting command lines

struct SplitCase {
  const char* text;
  std::vector<std::string> words;
};

TEST(SplitCommandLine, Words) {
  const SplitCase cases[] = {
      {"", {}},
      {" \t\r\n ", {}},
      {"ls", {"ls"}},
      {"a b", {"a", "b"}},
      {"  a \t\r\n  b  ", {"a", "b"}},
      {"a\tb\rc\nd", {"a", "b", "c", "d"}},
      {"'a b'", {"a b"}},
      {"\"a b\"", {"a b"}},
      {"\"a\tb\nc\"", {"a\tb\nc"}},
      // A quote inside a word keeps the stretch together but stays.
      {"a\"b c\"", {"a\"b c\""}},
      {"a\"b c\"d e", {"a\"b c\"d", "e"}},
      {"--title='x y' z", {"--title='x y'", "z"}},
      // The other kind of quote is an ordinary character inside a stretch.
      {"\"a'b\"", {"a'b"}},
      {"'a\"b'", {"a\"b"}},
      {"'\"'", {"\""}},
      // Only a same-kind pair at both ends is removed.
      {"\"a b\"'c d'", {"\"a b\"'c d'"}},
      {"\"a\"b\"", {"a\"b"}},
      // Unterminated: the stretch runs to the end and the word keeps its quote.
      {"\"abc", {"\"abc"}},
      {"x \"abc def", {"x", "\"abc def"}},
      {"x 'abc\tdef ", {"x", "'abc\tdef "}},
      {"\"", {"\""}},
      // A word that is empty once its quotes are gone is dropped.
      {"\"\"", {}},
      {"a \"\" b '' c", {"a", "b", "c"}},
      // No escapes, no expansion.
      {"a\\ b $HOME *", {"a\\", "b", "$HOME", "*"}},
      {"xterm -hold -sb -right -geometry 180x50 -e /tmp/./Ventrobik.sh",
       {"xterm", "-hold", "-sb", "-right", "-geometry", "180x50", "-e", "/tmp/./Ventrobik.sh"}},
      {"chmod 700 /tmp/Ventrobik.sh", {"chmod", "700", "/tmp/Ventrobik.sh"}},
      {"/usr/bin/firefox https://fwupd.org/", {"/usr/bin/firefox", "https://fwupd.org/"}},
      {"sh -c 'echo \"a  b\" > out'", {"sh", "-c", "echo \"a  b\" > out"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(Split(c.text), c.words) << "command line: [" << c.text << "]";
  }
}

TEST(ProcessCommandLine, FirstWordIsTheExecutableTheRestTheParameters) {
  TProcess process(nullptr);
  process.SetCommandLine("  xterm -geometry 180x50 -e '/tmp/a b.sh' ");
  EXPECT_EQ(process.CommandLine(), "  xterm -geometry 180x50 -e '/tmp/a b.sh' ");
  EXPECT_EQ(process.Executable(), "xterm");
  EXPECT_EQ(process.Parameters(),
            (std::vector<std::string>{"-geometry", "180x50", "-e", "/tmp/a b.sh"}));

  // The same text again changes nothing, not even an executable set since.
  process.SetExecutable("/usr/bin/xterm");
  process.SetCommandLine("  xterm -geometry 180x50 -e '/tmp/a b.sh' ");
  EXPECT_EQ(process.Executable(), "/usr/bin/xterm");

  process.SetCommandLine("chmod 700 /tmp/Ventrobik.sh");
  EXPECT_EQ(process.Executable(), "chmod");
  EXPECT_EQ(process.Parameters(), (std::vector<std::string>{"700", "/tmp/Ventrobik.sh"}));

  process.SetCommandLine(" \t");
  EXPECT_EQ(process.Executable(), "");
  EXPECT_TRUE(process.Parameters().empty());
}

// ---------------------------------------------------------------------------
// Finding programs

class FindProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* directory : {"with_dir", "plain", "runnable", "empty", "link", "fifo"}) {
      fs::create_directory(root_ / directory);
    }
    fs::create_directory(root_ / "with_dir/prog");
    ASSERT_EQ(::mkfifo((root_ / "fifo/prog").c_str(), 0755), 0);
    WriteFile(root_ / "plain/prog", "not a program\n", 0644);
    WriteFile(root_ / "runnable/prog", "#!/bin/sh\n", 0755);
    fs::create_symlink(root_ / "runnable/prog", root_ / "link/prog");
    fs::create_symlink(root_ / "nowhere", root_ / "link/dangling");
  }

  std::string Dir(const char* name) const { return root_ / name; }

  TempDir root_;
};

TEST_F(FindProgramTest, SearchesTheDirectoriesInOrder) {
  struct Case {
    std::string path_list;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      // A directory of that name is skipped; a file without x bit still wins.
      {Dir("with_dir") + ":" + Dir("plain") + ":" + Dir("runnable"), Dir("plain") + "/prog"},
      {Dir("with_dir") + ":" + Dir("runnable") + ":" + Dir("plain"), Dir("runnable") + "/prog"},
      {Dir("empty") + ":" + Dir("with_dir"), std::nullopt},
      // A trailing slash on a directory makes no difference.
      {Dir("empty") + "/:" + Dir("runnable") + "/", Dir("runnable") + "/prog"},
      // A symbolic link to a regular file counts; so does any other kind of file.
      {Dir("link") + ":" + Dir("plain"), Dir("link") + "/prog"},
      {Dir("with_dir") + ":" + Dir("fifo") + ":" + Dir("plain"), Dir("fifo") + "/prog"},
      // Empty entries are skipped, not taken as the current directory.
      {"::" + Dir("runnable") + ":", Dir("runnable") + "/prog"},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindProgram("prog", c.path_list), c.found) << "PATH=" << c.path_list;
  }
  EXPECT_EQ(FindProgram("dangling", Dir("link")), std::nullopt);
  EXPECT_EQ(FindProgram("", Dir("runnable")), std::nullopt);
}

TEST_F(FindProgramTest, NeverLooksInTheCurrentDirectory) {
  CurrentDirectory inside(root_ / "runnable");
  EXPECT_EQ(FindProgram("prog", ""), std::nullopt);
  EXPECT_EQ(FindProgram("prog", ":"), std::nullopt);
  EXPECT_EQ(FindProgram("prog", Dir("empty") + ":"), std::nullopt);
  EXPECT_EQ(FindProgram("prog", ":" + Dir("empty")), std::nullopt);
  // A word with a slash is the file itself, taken relative to the current directory.
  EXPECT_EQ(FindProgram("./prog", ""), "./prog");
}

TEST_F(FindProgramTest, AWordWithASlashIsNotSearched) {
  // Returned as given when a file that is not a directory is there.
  EXPECT_EQ(FindProgram(Dir("plain") + "/prog", ""), Dir("plain") + "/prog");
  EXPECT_EQ(FindProgram(Dir("plain") + "/./prog", ""), Dir("plain") + "/./prog");
  EXPECT_EQ(FindProgram(Dir("with_dir") + "/prog", Dir("runnable")), std::nullopt);
  EXPECT_EQ(FindProgram(Dir("empty") + "/prog", Dir("runnable")), std::nullopt);
  // Relative to the current directory, not to the entries of the list.
  EXPECT_EQ(FindProgram("runnable/prog", root_.path()), std::nullopt);
  EXPECT_EQ(FindProgram(Dir("link") + "/dangling", ""), std::nullopt);
}

// ---------------------------------------------------------------------------
// Starting

class ProcessTest : public ::testing::Test {
 protected:
  void TearDown() override { process_.SetActive(false); }

  // Starts the command line and waits until the child has ended (without reaping it).
  void RunToZombie(const std::string& command_line) {
    process_.SetCommandLine(command_line);
    process_.Execute();
    const pid_t pid = process_.ProcessId();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(Eventually([&] { return IsZombie(pid); })) << command_line;
  }

  // Starts the command line and waits until the process component sees it ended.
  void RunToEnd(const std::string& command_line) {
    process_.SetCommandLine(command_line);
    process_.Execute();
    ASSERT_GT(process_.ProcessId(), 0);
    ASSERT_TRUE(Eventually([&] { return !process_.Running(); })) << command_line;
  }

  EnvironmentVariable path_{"PATH", "/usr/local/bin:/usr/bin:/bin"};
  TempDir dir_;
  TProcess process_{nullptr};
};

TEST_F(ProcessTest, NotFoundNamesTheWord) {
  struct Case {
    std::string command_line;
    std::optional<std::string> path_variable;
    std::string message;
  };
  const std::string empty_dir = dir_ / "empty";
  fs::create_directory(empty_dir);
  const Case cases[] = {
      {"nosuchprog -x", empty_dir, "Executable not found: \"nosuchprog\""},
      {"sh -c true", empty_dir, "Executable not found: \"sh\""},
      {"sh -c true", std::nullopt, "Executable not found: \"sh\""},
      {"sh -c true", "", "Executable not found: \"sh\""},
      {"/nonexistent/dir/prog", "/usr/bin:/bin", "Executable not found: \"/nonexistent/dir/prog\""},
      {empty_dir + " -x", "/usr/bin:/bin", "Executable not found: \"" + empty_dir + "\""},
      {"'no such prog' x", "/usr/bin:/bin", "Executable not found: \"no such prog\""},
      {"  ", "/usr/bin:/bin", "Executable not found: \"\""},
  };
  for (const Case& c : cases) {
    EnvironmentVariable path("PATH", c.path_variable);
    TProcess process(nullptr);
    process.SetCommandLine(c.command_line);
    try {
      process.Execute();
      ADD_FAILURE() << "started: " << c.command_line;
      process.SetActive(false);
    } catch (const EProcess& error) {
      EXPECT_EQ(error.Message(), c.message) << c.command_line;
    }
    EXPECT_EQ(process.ProcessId(), 0);
    EXPECT_FALSE(process.Running());
  }
}

TEST_F(ProcessTest, NothingToStartWhenNeverGivenACommandLine) {
  TProcess process(nullptr);
  try {
    process.Execute();
    ADD_FAILURE() << "started without a command line";
  } catch (const EProcess& error) {
    EXPECT_EQ(error.Message(), "Executable not found: \"\"");
  }
}

// The architecture that a seccomp filter of this program sees, where the
// filter below is known to hold it; 0 elsewhere.
#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kArch = 0;
#endif

// Makes every way of creating a process fail with EAGAIN for the calling
// process, as the kernel does when the process limit is reached.
bool DenyProcessCreation() {
  if (kArch == 0) return false;
  auto statement = [](std::uint16_t code, std::uint32_t k) { return sock_filter{code, 0, 0, k}; };
  auto jump = [](std::uint16_t code, std::uint32_t k, std::uint8_t if_true, std::uint8_t if_false) {
    return sock_filter{code, if_true, if_false, k};
  };
  std::vector<sock_filter> filter = {
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      jump(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  std::vector<long> denied = {SYS_clone};
#ifdef SYS_clone3
  denied.push_back(SYS_clone3);
#endif
#ifdef SYS_fork
  denied.push_back(SYS_fork);
#endif
#ifdef SYS_vfork
  denied.push_back(SYS_vfork);
#endif
  for (long number : denied) {
    filter.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 1));
    filter.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN));
  }
  filter.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST_F(ProcessTest, FailedForkIsReported) {
  // The process limit does not hold for root, so a forked copy of this test
  // has the kernel refuse it any new process through a seccomp filter instead.
  if (kArch == 0) GTEST_SKIP() << "no seccomp filter of process creation for this architecture";
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t tester = ::fork();
  ASSERT_GE(tester, 0);
  if (tester == 0) {
    ::close(report[0]);
    if (!DenyProcessCreation()) ::_exit(77);
    std::string result;
    TProcess process(nullptr);
    process.SetCommandLine("/bin/sh -c true");
    try {
      process.Execute();
      result = "started a child";
    } catch (const EProcess& error) {
      result = error.Message();
    }
    sigset_t mask;
    ::sigprocmask(SIG_SETMASK, nullptr, &mask);
    if (::sigismember(&mask, SIGTERM) == 1) result += " (signals left blocked)";
    if (process.Running()) result += " (counts as running)";
    ::write(report[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string result;
  char buffer[256];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(tester, &status, 0), tester);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "seccomp filters are not available here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(result, "Failed to Fork process");
}

TEST_F(ProcessTest, AProgramThatCannotRunEndsWith127) {
  WriteFile(dir_ / "notes.txt", "just text\n", 0644);
  fs::create_directory(dir_ / "bin");
  WriteFile(dir_ / "bin/notes", "just text\n", 0644);
  struct Case {
    std::string command_line;
    std::string path_variable;
  };
  const Case cases[] = {
      {dir_ / "notes.txt", "/usr/bin:/bin"},  // found by its path
      {"notes", dir_ / "bin"},                // found in PATH
  };
  for (const Case& c : cases) {
    EnvironmentVariable path("PATH", c.path_variable);
    RunToEnd(c.command_line);
    EXPECT_TRUE(WIFEXITED(process_.WaitStatus())) << c.command_line;
    EXPECT_EQ(WEXITSTATUS(process_.WaitStatus()), 127) << c.command_line;
  }
  // A program that runs reports its own status.
  RunToEnd("/bin/sh -c 'exit 7'");
  EXPECT_TRUE(WIFEXITED(process_.WaitStatus()));
  EXPECT_EQ(WEXITSTATUS(process_.WaitStatus()), 7);
}

TEST_F(ProcessTest, ChildGetsTheWordsEnvironmentAndDirectory) {
  EnvironmentVariable mark("VENTROBIK_PROCESS_MARK", "set after start-up");
  process_.SetCommandLine("sleep 30");
  process_.Execute();
  const pid_t pid = process_.ProcessId();
  ASSERT_GT(pid, 0);
  const std::string proc = "/proc/" + std::to_string(pid);

  // The argument words are in place once the exec is complete.
  EXPECT_EQ(ArgumentsOf(pid), NulTerminated({"sleep", "30"}));
  EXPECT_EQ(fs::canonical(proc + "/exe"), fs::canonical("/usr/bin/sleep"));
  const std::string environment = std::string(1, '\0') + ReadFile(proc + "/environ");
  EXPECT_NE(environment.find(NulTerminated({"", "VENTROBIK_PROCESS_MARK=set after start-up"})),
            std::string::npos);
  EXPECT_EQ(fs::read_symlink(proc + "/cwd"), fs::current_path());
}

void IgnoreSignal(int) {}

// The signals that the C library keeps for itself (32 up to SIGRTMIN) cannot
// be changed through it by any program: a child keeps those of them that this
// test program ignores (as it may have been started, under a package build).
std::uint64_t IgnoredAndKeptByTheCLibrary() {
  std::uint64_t kept = 0;
  for (int signal_number = 32; signal_number < SIGRTMIN; ++signal_number) {
    kept |= Bit(signal_number);
  }
  return kept & StatusMask(::getpid(), "SigIgn");
}

// A started program gets the signal state the program started with: what was
// ignored then is ignored, every other signal has its default action (also one
// the program has ignored or handled since, as the toolkit ignores SIGPIPE),
// and the mask is the one of the start.
TEST_F(ProcessTest, ChildGetsTheSignalStateOfTheStart) {
  struct Case {
    const char* name;
    std::vector<int> ignored;
    std::vector<int> blocked;
  };
  const Case cases[] = {
      {"nothing ignored or blocked", {}, {}},
      {"started like nohup, with a signal blocked", {SIGHUP}, {SIGUSR1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordedStart start(c.ignored, c.blocked);
    SignalDisposition pipe(SIGPIPE, SIG_IGN);
    SignalDisposition handled(SIGWINCH, IgnoreSignal);
    BlockedSignal blocked(SIGUSR2);
    process_.SetCommandLine("sleep 30");
    process_.Execute();
    const pid_t pid = process_.ProcessId();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(StatusMask(pid, "SigIgn"), Bits(c.ignored) | IgnoredAndKeptByTheCLibrary());
    EXPECT_EQ(StatusMask(pid, "SigBlk"), Bits(c.blocked));
    EXPECT_EQ(StatusMask(pid, "SigCgt"), 0u);
    process_.SetActive(false);
  }
}

// ---------------------------------------------------------------------------
// Liveness

TEST_F(ProcessTest, AnEndedChildCountsAsRunningUntilTheNextCheck) {
  RunToZombie("/bin/sh -c 'exit 3'");
  const pid_t pid = process_.ProcessId();
  // Nobody collects it in the background.
  ::usleep(20000);
  EXPECT_TRUE(IsZombie(pid));
  EXPECT_EQ(process_.WaitStatus(), -1);

  EXPECT_FALSE(process_.Running());
  EXPECT_TRUE(Reaped(pid));
  EXPECT_TRUE(WIFEXITED(process_.WaitStatus()));
  EXPECT_EQ(WEXITSTATUS(process_.WaitStatus()), 3);
  EXPECT_EQ(process_.ProcessId(), pid);

  // A start checks first, so the next start of an ended child goes ahead.
  RunToZombie("/bin/sh -c 'exit 4'");
  const pid_t second = process_.ProcessId();
  EXPECT_NE(second, pid);
  process_.Execute();
  EXPECT_TRUE(Reaped(second));
  EXPECT_NE(process_.ProcessId(), second);
  EXPECT_TRUE(Eventually([&] { return !process_.Running(); }));
  EXPECT_EQ(WEXITSTATUS(process_.WaitStatus()), 4);
}

TEST_F(ProcessTest, StartingWhileTheChildRunsStartsNothing) {
  const std::set<pid_t> before = ChildrenOf(::getpid());
  process_.SetCommandLine("/bin/sleep 30");
  process_.Execute();
  const pid_t pid = process_.ProcessId();
  ASSERT_GT(pid, 0);

  // Neither a second start nor a new command line touches the running child.
  process_.SetCommandLine("/bin/sleep 31");
  process_.Execute();
  process_.SetActive(true);
  EXPECT_EQ(process_.ProcessId(), pid);
  EXPECT_TRUE(process_.Running());
  std::set<pid_t> expected = before;
  expected.insert(pid);
  EXPECT_EQ(ChildrenOf(::getpid()), expected);
  EXPECT_EQ(ArgumentsOf(pid), NulTerminated({"/bin/sleep", "30"}));
  EXPECT_EQ(process_.Executable(), "/bin/sleep");
  EXPECT_EQ(process_.Parameters(), std::vector<std::string>{"31"});
}

TEST_F(ProcessTest, WaitOnExitWaitsForTheChildWithoutSignallingIt) {
  process_.WaitOnExit();  // none yet: returns at once
  EXPECT_EQ(process_.StartedCommandLine(), "");
  process_.SetCommandLine("/bin/sh -c 'sleep 0.3; exit 6'");
  process_.Execute();
  const pid_t pid = process_.ProcessId();
  // A new command line does not change what the running child was started with.
  process_.SetCommandLine("/bin/true");
  EXPECT_EQ(process_.StartedCommandLine(), "/bin/sh -c 'sleep 0.3; exit 6'");
  process_.WaitOnExit();
  EXPECT_FALSE(process_.Running());
  EXPECT_TRUE(Reaped(pid));
  ASSERT_TRUE(WIFEXITED(process_.WaitStatus()));
  EXPECT_EQ(WEXITSTATUS(process_.WaitStatus()), 6);
  process_.WaitOnExit();  // reaped already: returns at once
  EXPECT_EQ(WEXITSTATUS(process_.WaitStatus()), 6);
}

// ---------------------------------------------------------------------------
// Stopping

TEST_F(ProcessTest, StopWithoutAChildDoesNothing) {
  // A fault here (a signal to pid 0) would end this whole test run.
  process_.SetActive(false);
  EXPECT_EQ(process_.ProcessId(), 0);
  RunToEnd("/bin/sh -c 'exit 5'");
  process_.SetActive(false);
  EXPECT_EQ(WEXITSTATUS(process_.WaitStatus()), 5);
}

// Stop asks first (SIGTERM) and then, unless the child has already ended,
// insists (SIGKILL) at once; both go to the child alone, which is then reaped.
// A child that ignores SIGTERM gets both for sure.
TEST_F(ProcessTest, StopSendsTermThenKillToTheChildAndReapsIt) {
  for (const bool ignores_term : {false, true}) {
    SCOPED_TRACE(ignores_term);
    {
      // A signal ignored at the start stays ignored in the child and across exec.
      RecordedStart start(ignores_term ? std::vector<int>{SIGTERM} : std::vector<int>{}, {});
      process_.SetCommandLine("/bin/sleep 30");
      process_.Execute();
    }
    const pid_t pid = process_.ProcessId();
    ASSERT_EQ((StatusMask(pid, "SigIgn") & Bit(SIGTERM)) != 0, ignores_term);
    std::vector<SentSignal> sent;
    {
      SignalLog log;
      process_.SetActive(false);
      sent = log.Sent();
    }
    const std::vector<SentSignal> term_then_kill = {{pid, SIGTERM}, {pid, SIGKILL}};
    if (ignores_term) {
      EXPECT_EQ(sent, term_then_kill);
    } else {
      // Without SIGKILL only when SIGTERM has already ended the child.
      const std::vector<SentSignal> term_only = {{pid, SIGTERM}};
      EXPECT_TRUE(sent == term_then_kill || sent == term_only) << ::testing::PrintToString(sent);
    }
    EXPECT_FALSE(process_.Running());
    EXPECT_TRUE(Reaped(pid));
    ASSERT_TRUE(WIFSIGNALED(process_.WaitStatus()));
    if (ignores_term) {
      EXPECT_EQ(WTERMSIG(process_.WaitStatus()), SIGKILL);
    } else {
      EXPECT_TRUE(WTERMSIG(process_.WaitStatus()) == SIGTERM ||
                  WTERMSIG(process_.WaitStatus()) == SIGKILL);
    }
  }
}

TEST_F(ProcessTest, StopSignalsOnlyTheChildNotItsGroup) {
  // This test adopts the orphaned grandchild, so that it can tell how it ended.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
  struct Unadopt {
    ~Unadopt() { ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0); }
  } unadopt;

  // With setsid the child leads a process group of its own, grandchild included.
  const std::string pid_file = dir_ / "grandchild";
  const std::string script = "'/bin/sleep 30 & echo $! > " + pid_file + "; wait'";
  const bool own_group = fs::exists("/usr/bin/setsid");
  process_.SetCommandLine((own_group ? "/usr/bin/setsid /bin/sh -c " : "/bin/sh -c ") + script);
  process_.Execute();
  const pid_t child = process_.ProcessId();
  ASSERT_TRUE(Eventually([&] { return ReadFile(pid_file).find('\n') != std::string::npos; }));
  const pid_t grandchild = std::stoi(ReadFile(pid_file));
  ASSERT_EQ(std::stoi(StatFields(grandchild)[1]), child);
  if (own_group) {
    ASSERT_EQ(std::stoi(StatFields(grandchild)[2]), child);
  }

  process_.SetActive(false);
  EXPECT_TRUE(Reaped(child));

  // Had the grandchild been signalled, it would already be on its way out by
  // that signal; now it ends by the one sent here.
  ASSERT_EQ(::kill(grandchild, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(grandchild, &status, 0), grandchild);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

// ---------------------------------------------------------------------------
// Descriptors

TEST_F(ProcessTest, NoDescriptorOfTheParentReachesTheChild) {
  const int null_fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(null_fd, 3);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const int high_fd = ::dup2(null_fd, 900);
  ASSERT_EQ(high_fd, 900);
  for (int fd : {null_fd, pipe_fds[0], pipe_fds[1], high_fd}) {
    ASSERT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  }

  // The shell opens descriptor 7 itself, to show the listing sees what is open.
  const std::string out = dir_ / "fds";
  RunToEnd(
      "/bin/sh -c 'exec >\"$1\" 7</dev/null; for f in /proc/$$/fd/*; do "
      "[ -e \"$f\" ] && echo \"${f##*/}\"; done; exit 0' sh " +
      out);
  EXPECT_EQ(process_.WaitStatus(), 0);
  std::set<int> listed;
  std::istringstream lines(ReadFile(out));
  for (std::string line; std::getline(lines, line);) listed.insert(std::stoi(line));
  EXPECT_TRUE(listed.count(1) == 1 && listed.count(7) == 1) << ReadFile(out);
  listed.erase(0);
  listed.erase(1);
  listed.erase(2);
  EXPECT_EQ(listed, std::set<int>{7}) << ReadFile(out);

  for (int fd : {null_fd, pipe_fds[0], pipe_fds[1], high_fd}) ::close(fd);
}

// ---------------------------------------------------------------------------
// Releasing

TEST(ProcessRelease, DestroyingSendsNoSignal) {
  pid_t pid = 0;
  {
    // The child blocks SIGTERM (the start's mask), so one sent would stay pending.
    RecordedStart start({}, {SIGTERM});
    TComponent owner(nullptr);
    auto* process = new TProcess(&owner);
    process->SetCommandLine("/bin/sleep 30");
    process->Execute();
    pid = process->ProcessId();
    ASSERT_GT(pid, 0);
  }  // the owner destroys the process component
  ASSERT_TRUE(Exists(pid));
  EXPECT_NE(State(pid), 'Z');
  EXPECT_EQ(StatusMask(pid, "ShdPnd") & (Bit(SIGTERM) | Bit(SIGKILL)), 0u);
  EXPECT_EQ(StatusMask(pid, "SigPnd") & (Bit(SIGTERM) | Bit(SIGKILL)), 0u);

  // Once it ends, the child watch collects it.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  EXPECT_TRUE(EventuallyWithMainLoop([&] { return !Exists(pid); }));
  errno = 0;
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(ProcessRelease, AOneShotProcessLeavesNoZombieAndOthersAreLeftAlone) {
  EnvironmentVariable path("PATH", "/usr/bin:/bin");
  TProcess other(nullptr);
  other.SetCommandLine("/bin/sh -c 'exit 6'");
  other.Execute();
  const pid_t other_pid = other.ProcessId();
  ASSERT_TRUE(Eventually([&] { return IsZombie(other_pid); }));

  auto* one_shot = new TProcess(nullptr);
  one_shot->SetCommandLine("true");
  one_shot->Execute();
  const pid_t pid = one_shot->ProcessId();
  ASSERT_GT(pid, 0);
  delete one_shot;

  EXPECT_TRUE(EventuallyWithMainLoop([&] { return !Exists(pid); }));
  for (int i = 0; i < 20; ++i) {
    g_main_context_iteration(nullptr, FALSE);
    ::usleep(1000);
  }
  // The other child is still there for its own component to collect.
  EXPECT_TRUE(IsZombie(other_pid));
  EXPECT_FALSE(other.Running());
  EXPECT_TRUE(Reaped(other_pid));
  EXPECT_EQ(WEXITSTATUS(other.WaitStatus()), 6);
}

// Once the program is ending, releasing a component whose child has not been
// collected sets up nothing: a child watch would make GLib create a main
// context of its own with a wake-up descriptor (and end the program with a
// GLib error when no descriptor is left). Run in a fresh copy of this test
// program, whose GLib has set up nothing yet.
TEST(ProcessRelease, NothingIsSetUpOnceTheProgramIsEnding) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  EXPECT_EXIT(
      {
        g_main_context_default();  // as in the program, where the main loop has run
        auto* process = new TProcess(nullptr);
        process->SetCommandLine("/bin/true");
        process->Execute();
        const auto before = descriptors();
        ProgramEnding();
        delete process;
        ::_exit(descriptors() == before ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// Stored properties

PropertyValue Integer(std::int64_t number) {
  PropertyValue value;
  value.kind = PropertyValue::Kind::Integer;
  value.integer = number;
  return value;
}

PropertyValue Text(PropertyValue::Kind kind, std::string text) {
  PropertyValue value;
  value.kind = kind;
  value.text = std::move(text);
  return value;
}

PropertyValue String(std::string text) {
  return Text(PropertyValue::Kind::String, text);
}
PropertyValue Identifier(std::string text) {
  return Text(PropertyValue::Kind::Identifier, text);
}

PropertyValue Set(std::vector<std::string> items) {
  PropertyValue value;
  value.kind = PropertyValue::Kind::Set;
  value.items = std::move(items);
  return value;
}

TEST(ProcessProperties, StoredCommandLineAndExecutable) {
  TProcess process(nullptr);
  EXPECT_TRUE(process.SetProperty("CommandLine", String("/tmp/./Lorquande.sh")));
  EXPECT_TRUE(process.SetProperty("Executable", String("/tmp/./Lorquande.sh")));
  EXPECT_EQ(process.CommandLine(), "/tmp/./Lorquande.sh");
  EXPECT_EQ(process.Executable(), "/tmp/./Lorquande.sh");
  EXPECT_TRUE(process.Parameters().empty());
  EXPECT_EQ(process.ProcessId(), 0);
  EXPECT_FALSE(process.Running());

  EXPECT_TRUE(process.SetProperty("CommandLine", String("chmod 700 /tmp/Ventrobik.sh")));
  EXPECT_EQ(process.Executable(), "chmod");
  EXPECT_EQ(process.Parameters(), (std::vector<std::string>{"700", "/tmp/Ventrobik.sh"}));
  EXPECT_TRUE(process.SetProperty("Executable", String("/bin/chmod")));
  EXPECT_EQ(process.Executable(), "/bin/chmod");
}

TEST(ProcessProperties, UnknownNamesAreLeftToTheComponent) {
  TProcess process(nullptr);
  EXPECT_FALSE(process.SetProperty("Caption", String("x")));
  EXPECT_FALSE(process.SetProperty("CurrentDirectory", String("/tmp")));
  EXPECT_FALSE(process.SetProperty("commandline", String("ls")));
  EXPECT_EQ(process.CommandLine(), "");
}

TEST(ProcessProperties, UnsupportedOrMistypedValuesAreLayoutErrors) {
  const std::vector<std::pair<std::string, PropertyValue>> wrong = {
      {"Active", Identifier("True")},
      {"Active", Integer(1)},
      {"Options", Set({"poWaitOnExit"})},
      {"Options", Identifier("poNoConsole")},
      {"StartupOptions", Set({"suoUseShowWindow"})},
      {"Priority", Identifier("ppHigh")},
      {"ShowWindow", Identifier("swoShowNormal")},
      {"CommandLine", Integer(3)},
      {"Executable", Identifier("ls")},
      {"ConsoleTitle", Integer(0)},
      {"WindowWidth", String("80")},
      {"Left", Identifier("x")},
  };
  for (const auto& [name, value] : wrong) {
    TProcess process(nullptr);
    EXPECT_THROW(process.SetProperty(name, value), ELayoutError) << name;
    EXPECT_EQ(process.ProcessId(), 0) << name;
  }
  TProcess process(nullptr);
  try {
    process.SetProperty("Active", Identifier("True"));
  } catch (const ELayoutError& error) {
    EXPECT_EQ(error.Message(), "Active of a process must be False, found True");
  }
}

}  // namespace
}  // namespace platform
