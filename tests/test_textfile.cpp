// Tests of the text-file output: exact bytes, permissions, the safe replacement
// of the script file, refusals, error codes and real write/close failures.
#include "platform/core/textfile.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

using test_support::ReadFile;
using test_support::RemoveTree;
using test_support::TempDir;
using test_support::WriteFile;

using platform::EInOutError;
using platform::TextFile;

constexpr std::size_t kBuffer = TextFile::kBufferSize;

// --- Small file-system helpers ----------------------------------------------

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string ReadRest(int fd) {
  std::string text;
  char chunk[8192];
  ssize_t got;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(got));
  return text;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return static_cast<mode_t>(-1);
  return st.st_mode & 07777;
}

ino_t InodeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_ino;
}

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(d);
  return names;
}

std::string Describe(const std::set<std::string>& names) {
  std::string text;
  for (const auto& n : names) text += "[" + n + "]";
  return text;
}

bool IsDescriptorOpen(int fd) {
  return fd >= 0 && ::fcntl(fd, F_GETFD) != -1;
}

// Runs the action and expects it to raise EInOutError with this code and message.
void ExpectInOutError(const std::function<void()>& action, int code, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no error raised, expected " << code << " " << message;
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), code);
    EXPECT_EQ(e.Message(), message);
  }
}

// Sets the umask for the lifetime of the guard.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(old_); }
  UmaskGuard(const UmaskGuard&) = delete;
  UmaskGuard& operator=(const UmaskGuard&) = delete;

 private:
  mode_t old_;
};

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()) << "mkdtemp failed"; }

  // A sticky directory that everybody may write, as /tmp is; "" on failure.
  std::string SharedDirectory() {
    const std::string shared = dir_ / "shared";
    if (::chmod(dir_.path().c_str(), 0755) != 0 || ::mkdir(shared.c_str(), 0700) != 0 ||
        ::chmod(shared.c_str(), 01777) != 0) {
      return "";
    }
    return shared;
  }

  TempDir dir_;
};

// Users for tests run as root: one who writes, and a third one.
constexpr uid_t kWriter = 65534;
constexpr uid_t kThirdUser = 65533;

// In a child of a test run as root: acts as that user (uid and gid), keeping
// the power to become root again (ActAs(0)).
bool ActAs(uid_t uid) {
  if (uid == 0) return ::seteuid(0) == 0 && ::setegid(0) == 0;
  return ::setegid(uid) == 0 && ::seteuid(uid) == 0;
}

// What is at a path, as far as writing through it could change it: its kind,
// owner, mode and inode, and the bytes of a file or of the files in a directory.
std::string Snapshot(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "<nothing>";
  std::string text = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
                     std::to_string(st.st_ino) + ":";
  if (S_ISREG(st.st_mode)) return text + ReadFile(path);
  if (S_ISDIR(st.st_mode)) {
    for (const auto& name : Entries(path)) text += "[" + name + "]" + ReadFile(path + "/" + name);
  }
  return text;
}

// Runs `body` in a forked child and returns what it reports: "" when all went
// well, "SKIP: reason" when it lacked the powers it needs, otherwise the
// failures. The child may change its mount namespace, limits or umask freely.
std::string RunInChild(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
  const pid_t pid = ::fork();
  if (pid < 0) return std::string("fork: ") + std::strerror(errno);
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string report;
    try {
      report = body();
    } catch (const std::exception& e) {
      report = std::string("unexpected exception: ") + e.what();
    }
    const char* p = report.data();
    std::size_t left = report.size();
    while (left > 0) {
      const ssize_t n = ::write(pipe_fds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string report = ReadRest(pipe_fds[0]);
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    report += "\nchild ended abnormally, status " + std::to_string(status);
  }
  return report;
}

#define EXPECT_CHILD_OK(report)                                                         \
  do {                                                                                  \
    const std::string child_report_ = (report);                                         \
    if (child_report_.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << child_report_.substr(6); \
    EXPECT_EQ(child_report_, "");                                                       \
  } while (0)

// Collects failed checks inside a child process.
class Checks {
 public:
  void Expect(bool ok, const std::string& what) {
    if (!ok) failures_ += what + "\n";
  }
  // Runs `action` and checks that it raises EInOutError with code and message.
  void ExpectError(const std::function<void()>& action, int code, const std::string& message,
                   const std::string& what) {
    try {
      action();
      failures_ += what + ": no error raised\n";
    } catch (const EInOutError& e) {
      if (e.ErrorCode() != code || e.Message() != message) {
        failures_ += what + ": got " + std::to_string(e.ErrorCode()) + " \"" + e.Message() +
                     "\", wanted " + std::to_string(code) + " \"" + message + "\"\n";
      }
    }
  }
  void ExpectNoError(const std::function<void()>& action, const std::string& what) {
    try {
      action();
    } catch (const EInOutError& e) {
      failures_ +=
          what + ": raised " + std::to_string(e.ErrorCode()) + " \"" + e.Message() + "\"\n";
    }
  }
  const std::string& failures() const { return failures_; }

 private:
  std::string failures_;
};

// In a child: a private mount namespace with a tmpfs of `options` on `dir`.
// Returns "" or "SKIP: ..." / a failure.
std::string MountPrivateTmpfs(const std::string& dir, const char* options) {
  if (::unshare(CLONE_NEWNS) != 0) {
    if (errno == EPERM || errno == EACCES) {
      return "SKIP: no permission for a private mount namespace (needs root / CAP_SYS_ADMIN)";
    }
    return std::string("unshare: ") + std::strerror(errno);
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("making mounts private: ") + std::strerror(errno);
  }
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options) != 0) {
    if (errno == EPERM) return "SKIP: mounting a tmpfs is not permitted here";
    return std::string("mounting tmpfs: ") + std::strerror(errno);
  }
  return "";
}

// --- Exact bytes -----------------------------------------------------------

// One step of writing: a Write of the text, or a WriteLn.
struct Step {
  bool line_end;
  std::string text;
};
Step W(std::string text) {
  return {false, std::move(text)};
}
const Step kLn{true, ""};

struct BytesCase {
  const char* name;
  std::vector<Step> steps;
  std::string expected;
};

std::vector<BytesCase> BytesCases() {
  const std::string long_text = [] {
    std::string t;
    for (int i = 0; t.size() < 3 * kBuffer + 123; ++i) t += "echo line " + std::to_string(i) + ";";
    return t;
  }();
  return {
      {"empty", {}, ""},
      {"one line", {W("#!/bin/bash"), kLn}, "#!/bin/bash\n"},
      {"WriteLn alone is one 0A", {kLn, kLn}, "\n\n"},
      {"no line end added", {W("abc")}, "abc"},
      {"utf8 unchanged",
       {W("echo 'Grüße – ✓ 日本語'"), kLn, W("ça"), kLn},
       "echo 'Grüße – ✓ 日本語'\nça\n"},
      {"bytes kept as given",
       {W(std::string("a\r\0b\xff", 5)), kLn},
       std::string("a\r\0b\xff\n", 6)},
      {"exactly one buffer", {W(std::string(kBuffer, 'x'))}, std::string(kBuffer, 'x')},
      {"buffer boundary inside a line",
       {W(std::string(kBuffer - 1, 'y')), kLn, W("z"), kLn},
       std::string(kBuffer - 1, 'y') + "\nz\n"},
      {"longer than the buffer", {W(long_text), kLn, W("tail"), kLn}, long_text + "\ntail\n"},
  };
}

TEST_F(TextFileTest, WritesExactBytes) {
  const std::string path = dir_ / "script.sh";
  for (const auto& c : BytesCases()) {
    SCOPED_TRACE(c.name);
    TextFile file;
    file.Assign(path);
    ASSERT_NO_THROW(file.Rewrite());
    for (const auto& step : c.steps) {
      if (step.line_end) {
        file.WriteLn();
      } else {
        file.Write(step.text);
      }
    }
    ASSERT_NO_THROW(file.Close());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Handle(), -1);
    EXPECT_EQ(ReadFile(path), c.expected);
  }
  EXPECT_EQ(Entries(dir_.path()), std::set<std::string>{"script.sh"});
}

TEST_F(TextFileTest, ShorterRewriteLeavesNothingOfTheLongerOne) {
  const std::string path = dir_ / "script.sh";
  TextFile file;
  file.Assign(path);
  file.Rewrite();
  file.Write(std::string(2 * kBuffer + 17, 'L'));
  file.WriteLn();
  file.Close();
  file.Rewrite();
  file.Write("short");
  file.WriteLn();
  file.Close();
  EXPECT_EQ(ReadFile(path), "short\n");
}

// The text stays in the buffer until it is full or the file is closed; a full
// buffer goes to the system in the middle of a Write.
TEST_F(TextFileTest, BuffersUntilFullOrClosed) {
  const std::string path = dir_ / "script.sh";
  TextFile file;
  file.Assign(path);
  file.Rewrite();
  ASSERT_TRUE(file.IsOpen());
  struct stat st;
  file.Write("abc");
  file.WriteLn();
  ASSERT_EQ(::fstat(file.Handle(), &st), 0);
  EXPECT_EQ(st.st_size, 0) << "WriteLn must not flush";
  file.Write(std::string(kBuffer, 'q'));  // fills the buffer: 4 + kBuffer bytes
  ASSERT_EQ(::fstat(file.Handle(), &st), 0);
  EXPECT_EQ(static_cast<std::size_t>(st.st_size), kBuffer);
  file.Close();
  EXPECT_EQ(ReadFile(path), "abc\n" + std::string(kBuffer, 'q'));
}

// Using a file that is not open is run-time error 103.
TEST_F(TextFileTest, OperationsOnAClosedFileRaise103) {
  const std::string path = dir_ / "script.sh";
  struct Case {
    const char* name;
    std::function<void(TextFile&)> prepare;
  };
  const std::vector<Case> states = {
      {"never assigned", [](TextFile&) {}},
      {"assigned, not opened", [&](TextFile& f) { f.Assign(path); }},
      {"closed after writing",
       [&](TextFile& f) {
         f.Assign(path);
         f.Rewrite();
         f.Write("x");
         f.Close();
       }},
  };
  const std::vector<std::pair<const char*, std::function<void(TextFile&)>>> operations = {
      {"Write", [](TextFile& f) { f.Write("text"); }},
      {"WriteLn", [](TextFile& f) { f.WriteLn(); }},
      {"Close", [](TextFile& f) { f.Close(); }},
  };
  for (const auto& state : states) {
    for (const auto& [op_name, op] : operations) {
      SCOPED_TRACE(std::string(state.name) + " / " + op_name);
      TextFile file;
      state.prepare(file);
      ExpectInOutError([&] { op(file); }, 103, "File not open");
      EXPECT_FALSE(file.IsOpen());
    }
  }
}

// Rewrite on an open file closes it first: the replaced file is committed, and
// nothing written before is lost or left over.
TEST_F(TextFileTest, RewriteClosesAnOpenFileFirst) {
  const std::string path = dir_ / "script.sh";
  TextFile file;
  file.Assign(path);
  file.Rewrite();
  file.Write("first");
  file.WriteLn();
  file.Rewrite();
  EXPECT_EQ(ReadFile(path), "first\n") << "an open file is committed by Rewrite";
  file.Write("second");
  file.WriteLn();
  file.Close();
  EXPECT_EQ(ReadFile(path), "second\n");
  EXPECT_EQ(Entries(dir_.path()), std::set<std::string>{"script.sh"});
}

// Assign on an open file and the destructor close the descriptor; the text
// written so far is thrown away and the old file stays.
TEST_F(TextFileTest, AssignAndDestructorCloseAnOpenFile) {
  const std::string path = dir_ / "script.sh";
  const std::vector<std::pair<const char*, std::function<void(std::unique_ptr<TextFile>&)>>>
      enders = {
          {"Assign", [&](std::unique_ptr<TextFile>& f) { f->Assign(dir_ / "other"); }},
          {"destructor", [](std::unique_ptr<TextFile>& f) { f.reset(); }},
      };
  for (const auto& [name, end] : enders) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(WriteFile(path, "old\n"));
    auto file = std::make_unique<TextFile>();
    file->Assign(path);
    file->Rewrite();
    file->Write("new");
    file->WriteLn();
    const int fd = file->Handle();
    end(file);
    EXPECT_FALSE(IsDescriptorOpen(fd)) << "descriptor left open";
    EXPECT_EQ(ReadFile(path), "old\n");
    EXPECT_EQ(Entries(dir_.path()), std::set<std::string>{"script.sh"});
    if (file) {
      // Bound to the new path: the next text goes there.
      EXPECT_FALSE(file->IsOpen());
      file->Rewrite();
      file->Close();
      EXPECT_EQ(Entries(dir_.path()), (std::set<std::string>{"other", "script.sh"}));
      ::unlink((dir_ / "other").c_str());
    }
  }
}

// A path that cannot be opened raises the open error and leaves the file closed.
TEST_F(TextFileTest, FailedOpenRaisesAndStaysClosed) {
  ASSERT_TRUE(WriteFile(dir_ / "plain", "x"));
  ASSERT_EQ(::mkdir((dir_ / "adir").c_str(), 0755), 0);
  struct Case {
    std::string path;
    int code;
    const char* message;
  };
  const std::vector<Case> cases = {
      {dir_ / "missing/script.sh", 2, "File not found"},
      {dir_ / "plain/script.sh", 3, "Path not found"},
      {dir_ / "adir", 5, "File access denied"},
      {dir_ / std::string(300, 'n'), 36, "Unknown Run-Time error : 036"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TextFile file;
    file.Assign(c.path);
    ExpectInOutError([&] { file.Rewrite(); }, c.code, c.message);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Handle(), -1);
  }
  EXPECT_EQ(Entries(dir_.path()), (std::set<std::string>{"adir", "plain"}));
  EXPECT_TRUE(Entries(dir_ / "adir").empty());
}

// Out of descriptors: error 4 "Too many open files".
TEST_F(TextFileTest, TooManyOpenFiles) {
  const std::string path = dir_ / "script.sh";
  EXPECT_CHILD_OK(RunInChild([&] {
    Checks checks;
    // The lowest free descriptor becomes the limit: no further one can be had.
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe < 0) return std::string("opening /dev/null failed");
    ::close(probe);
    rlimit old_limit;
    if (::getrlimit(RLIMIT_NOFILE, &old_limit) != 0) return std::string("getrlimit failed");
    rlimit limit = old_limit;
    limit.rlim_cur = static_cast<rlim_t>(probe);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("setrlimit failed");
    TextFile file;
    file.Assign(path);
    checks.ExpectError([&] { file.Rewrite(); }, 4, "Too many open files", "Rewrite");
    checks.Expect(!file.IsOpen(), "file open after a failed Rewrite");
    if (::setrlimit(RLIMIT_NOFILE, &old_limit) != 0) return std::string("restoring the limit");
    checks.Expect(Entries(path.substr(0, path.rfind('/'))).empty(), "something was created");
    return checks.failures();
  }));
}

// --- Permissions -------------------------------------------------------------

TEST_F(TextFileTest, ReplaceGivesTheOldModeOrTheCreationModeWithoutGroupOtherWrite) {
  struct Case {
    int existing;  // -1: no file at the path
    mode_t mask;
    mode_t expected;
  };
  std::vector<Case> cases = {
      {-1, 0, 0644},     {-1, 022, 0644}, {-1, 002, 0644},   {-1, 027, 0640},
      {-1, 077, 0600},   {0700, 0, 0700}, {0755, 077, 0755}, {0666, 0, 0644},
      {0640, 022, 0640}, {0777, 0, 0755}, {0600, 0, 0600},
  };
  // Only root may replace a file that its owner may not write (for others see
  // OwnFileTheOwnerMayNotWrite).
  if (::geteuid() == 0) cases.push_back({0400, 0, 0400});
  const std::string path = dir_ / "script.sh";
  for (const auto& c : cases) {
    SCOPED_TRACE("existing " + std::to_string(c.existing) + " umask " + std::to_string(c.mask));
    ::unlink(path.c_str());
    if (c.existing >= 0) {
      ASSERT_TRUE(WriteFile(path, "old"));
      ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.existing)), 0);
    }
    UmaskGuard guard(c.mask);
    TextFile file;
    file.Assign(path);
    file.Rewrite();
    file.Write("#!/bin/bash");
    file.WriteLn();
    file.Close();
    EXPECT_EQ(ModeOf(path), c.expected);
    EXPECT_EQ(ReadFile(path), "#!/bin/bash\n");
    EXPECT_EQ(Entries(dir_.path()), std::set<std::string>{"script.sh"});
  }
}

// --- Replacement -------------------------------------------------------------

// The new text goes into a private file beside the old one, which stays as it
// is until Close renames the new one over it; a reader of the old file keeps
// reading the old text to its end.
TEST_F(TextFileTest, ReplaceRenamesAFreshFileOverTheOldOne) {
  const std::string path = dir_ / "Ventrobik.sh";
  std::string old_text;
  for (int i = 0; old_text.size() < 100000; ++i) old_text += "echo old " + std::to_string(i) + "\n";
  ASSERT_TRUE(WriteFile(path, old_text, 0755));
  const ino_t old_inode = InodeOf(path);
  const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  char head[10];
  ASSERT_EQ(::read(reader, head, sizeof head), static_cast<ssize_t>(sizeof head));

  TextFile file;
  file.Assign(path);
  file.Rewrite();
  const std::string new_text = std::string(3 * kBuffer, 'n') + "\n";
  file.Write(new_text);

  // While open: the path is untouched, the text sits in one private hidden file.
  EXPECT_EQ(InodeOf(path), old_inode);
  EXPECT_EQ(ReadFile(path), old_text);
  const auto entries = Entries(dir_.path());
  ASSERT_EQ(entries.size(), 2u) << Describe(entries);
  for (const auto& name : entries) {
    if (name == "Ventrobik.sh") continue;
    EXPECT_EQ(name.rfind(".Ventrobik.sh", 0), 0u) << name;
    struct stat st;
    ASSERT_EQ(::lstat((dir_ / name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the fresh file must be private";
    struct stat open_st;
    ASSERT_EQ(::fstat(file.Handle(), &open_st), 0);
    EXPECT_EQ(open_st.st_ino, st.st_ino);
    EXPECT_NE(::fcntl(file.Handle(), F_GETFD) & FD_CLOEXEC, 0);
  }

  file.Close();
  EXPECT_NE(InodeOf(path), old_inode);
  EXPECT_EQ(ReadFile(path), new_text);
  EXPECT_EQ(ModeOf(path), 0755u);
  EXPECT_EQ(Entries(dir_.path()), std::set<std::string>{"Ventrobik.sh"});
  EXPECT_EQ(std::string(head, sizeof head) + ReadRest(reader), old_text);
  ::close(reader);
}

// The path taken over between the open and the rename at Close: the rename is
// refused and reported as a refused open; nothing is written through what now
// holds the path, and the fresh file is gone. As root the text is written by
// another user, for whom the sticky bit of the directory holds.
TEST_F(TextFileTest, PathTakenOverBeforeTheRename) {
  const std::string shared = SharedDirectory();
  ASSERT_FALSE(shared.empty());
  struct Case {
    const char* name;
    bool needs_root;  // plants a file of a third user
    std::function<void(const std::string& path)> take;
  };
  const std::vector<Case> cases = {
      {"a directory", false,
       [](const std::string& path) {
         ::mkdir(path.c_str(), 0755);
         WriteFile(path + "/inner", "in\n");
       }},
      {"another user's file in a sticky directory", true,
       [](const std::string& path) {
         WriteFile(path, "theirs\n", 0644);
         ::chown(path.c_str(), kThirdUser, kThirdUser);
       }},
  };
  const bool root = ::geteuid() == 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && !root) {
      std::printf("[ SKIPPED  ] case \"%s\": giving a file to another user needs root\n", c.name);
      continue;
    }
    const std::string path = shared + "/script";
    EXPECT_CHILD_OK(RunInChild([&] {
      Checks checks;
      if (root && !ActAs(kWriter)) return std::string("cannot act as another user");
      TextFile file;
      file.Assign(path);
      checks.ExpectNoError([&] { file.Rewrite(); }, "Rewrite");
      file.Write("new");
      file.WriteLn();
      if (root) ActAs(0);
      c.take(path);
      const std::string before = Snapshot(path);
      if (root) ActAs(kWriter);
      checks.ExpectError([&] { file.Close(); }, 5, "File access denied", "Close");
      checks.Expect(!file.IsOpen(), "open after Close");
      checks.Expect(Snapshot(path) == before, "the path's new holder changed");
      checks.Expect(Entries(shared) == std::set<std::string>{"script"},
                    "entries " + Describe(Entries(shared)));
      return checks.failures();
    }));
    RemoveTree(path);
  }
}

// An own file whose mode forbids its owner to write it (as root: a file of
// another user for that user) is refused as opening it for writing would be,
// and stays as it is. Root may write any file, so a file of root's own with
// such a mode is replaced, keeping its mode.
TEST_F(TextFileTest, OwnFileTheOwnerMayNotWrite) {
  const std::string shared = SharedDirectory();
  ASSERT_FALSE(shared.empty());
  const std::string path = shared + "/script";
  const bool root = ::geteuid() == 0;
  for (const mode_t mode : {mode_t{0400}, mode_t{0500}, mode_t{0000}}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    EXPECT_CHILD_OK(RunInChild([&] {
      Checks checks;
      checks.Expect(WriteFile(path, "old\n", mode), "writing the old file");
      if (root) {
        checks.Expect(::chown(path.c_str(), kWriter, kWriter) == 0, "chown");
        if (!ActAs(kWriter)) return std::string("cannot act as another user");
      }
      const std::string before = Snapshot(path);
      TextFile file;
      file.Assign(path);
      checks.ExpectError([&] { file.Rewrite(); }, 5, "File access denied", "Rewrite as owner");
      checks.Expect(!file.IsOpen(), "open after a refused Rewrite");
      checks.Expect(Snapshot(path) == before, "the file changed");
      checks.Expect(Entries(shared) == std::set<std::string>{"script"}, "stray file");
      if (!root) return checks.failures();

      ActAs(0);
      ::unlink(path.c_str());
      checks.Expect(WriteFile(path, "old\n", mode), "writing root's old file");
      checks.ExpectNoError(
          [&] {
            file.Rewrite();
            file.Write("new");
            file.WriteLn();
            file.Close();
          },
          "replacing as root");
      checks.Expect(ReadFile(path) == "new\n", "root's file not replaced");
      checks.Expect(ModeOf(path) == mode, "root's file changed its mode");
      return checks.failures();
    }));
    ::unlink(path.c_str());
  }
}

// SIGTERM, SIGINT or SIGHUP while the text is being written: the fresh file is
// removed, then the signal ends the process as it would have, and the old file
// stays whole. A signal ignored when the file was opened (as under nohup) stays
// ignored, and the text is completed.
TEST_F(TextFileTest, EndingSignalRemovesTheFreshFile) {
  struct Case {
    int signal_number;
    bool ignored;
  };
  const Case cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGHUP, true}};
  const std::string path = dir_ / "script";
  const std::string new_text(3 * kBuffer, 'n');
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal_number)) + (c.ignored ? ", ignored" : ""));
    ASSERT_TRUE(WriteFile(path, "old\n", 0700));
    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::signal(c.signal_number, c.ignored ? SIG_IGN : SIG_DFL);
      TextFile file;
      file.Assign(path);
      file.Rewrite();
      file.Write(new_text);
      char byte = 'r';
      if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(2);
      file.Close();
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(Entries(dir_.path()).size(), 2u) << "no fresh file beside the old one";
    ASSERT_EQ(::kill(pid, c.signal_number), 0);
    if (c.ignored) {
      EXPECT_EQ(::write(go[1], &byte, 1), 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(ready[0]);
    ::close(go[1]);
    if (c.ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(ReadFile(path), new_text);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << status;
      EXPECT_EQ(ReadFile(path), "old\n");
    }
    EXPECT_EQ(Entries(dir_.path()), std::set<std::string>{"script"});
  }
}

// Replace refuses anything at the path but a plain file of our own with one
// name; the thing at the path and everything beside it stay untouched.
TEST_F(TextFileTest, ReplaceRefusesWhatItMustNotReplace) {
  struct Case {
    const char* name;
    bool needs_chown;                                     // gives a file to another user
    std::function<void(const TempDir&)> make;             // creates dir/script (+ more)
    std::function<void(const TempDir&)> check_untouched;  // after the refusal
  };
  int fifo_reader = -1;
  const uid_t other = ::geteuid() == kWriter ? kThirdUser : kWriter;  // someone else
  const std::vector<Case> cases = {
      {"symlink to our file", false,
       [](const TempDir& d) {
         ASSERT_TRUE(WriteFile(d / "target", "keep\n", 0600));
         ASSERT_EQ(::symlink("target", (d / "script").c_str()), 0);
       },
       [](const TempDir& d) {
         EXPECT_EQ(ReadFile(d / "target"), "keep\n");
         EXPECT_EQ(ModeOf(d / "target"), 0600u);
         char link[64] = {};
         EXPECT_EQ(::readlink((d / "script").c_str(), link, sizeof link - 1), 6);
         EXPECT_STREQ(link, "target");
       }},
      {"dangling symlink", false,
       [](const TempDir& d) { ASSERT_EQ(::symlink("absent", (d / "script").c_str()), 0); },
       [](const TempDir& d) {
         EXPECT_FALSE(Exists(d / "absent"));
         struct stat st;
         ASSERT_EQ(::lstat((d / "script").c_str(), &st), 0);
         EXPECT_TRUE(S_ISLNK(st.st_mode));
       }},
      {"hard link", false,
       [](const TempDir& d) {
         ASSERT_TRUE(WriteFile(d / "script", "shared\n", 0600));
         ASSERT_EQ(::link((d / "script").c_str(), (d / "other").c_str()), 0);
       },
       [](const TempDir& d) {
         EXPECT_EQ(InodeOf(d / "script"), InodeOf(d / "other"));
         EXPECT_EQ(ReadFile(d / "script"), "shared\n");
         EXPECT_EQ(ReadFile(d / "other"), "shared\n");
       }},
      {"directory", false,
       [](const TempDir& d) {
         ASSERT_EQ(::mkdir((d / "script").c_str(), 0755), 0);
         ASSERT_TRUE(WriteFile(d / "script/inner", "in\n"));
       },
       [](const TempDir& d) {
         EXPECT_EQ(Entries(d / "script"), std::set<std::string>{"inner"});
         EXPECT_EQ(ReadFile(d / "script/inner"), "in\n");
       }},
      {"fifo", false,
       [&](const TempDir& d) {
         ASSERT_EQ(::mkfifo((d / "script").c_str(), 0600), 0);
         // A reader, so that a wrong open for writing would not hang the test.
         fifo_reader = ::open((d / "script").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         ASSERT_GE(fifo_reader, 0);
       },
       [&](const TempDir& d) {
         char byte;
         EXPECT_LE(::read(fifo_reader, &byte, 1), 0) << "something was written into the fifo";
         ::close(fifo_reader);
         struct stat st;
         ASSERT_EQ(::lstat((d / "script").c_str(), &st), 0);
         EXPECT_TRUE(S_ISFIFO(st.st_mode));
       }},
      {"file of another user", true,
       [&](const TempDir& d) {
         ASSERT_TRUE(WriteFile(d / "script", "theirs\n", 0644));
         ASSERT_EQ(::chown((d / "script").c_str(), other, other), 0);
       },
       [&](const TempDir& d) {
         struct stat st;
         ASSERT_EQ(::lstat((d / "script").c_str(), &st), 0);
         EXPECT_EQ(st.st_uid, other);
         EXPECT_EQ(ReadFile(d / "script"), "theirs\n");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    ASSERT_FALSE(d.path().empty());
    if (c.needs_chown) {
      ASSERT_TRUE(WriteFile(d / "probe", ""));
      const bool can_chown = ::chown((d / "probe").c_str(), other, other) == 0;
      ASSERT_EQ(::unlink((d / "probe").c_str()), 0);
      if (!can_chown) {
        std::printf("[ SKIPPED  ] case \"%s\": giving a file to another user needs root\n", c.name);
        continue;
      }
    }
    c.make(d);
    if (::testing::Test::HasFatalFailure()) return;
    const auto before = Entries(d.path());
    TextFile file;
    file.Assign(d / "script");
    ExpectInOutError([&] { file.Rewrite(); }, 5, "File access denied");
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Entries(d.path()), before) << "a stray file was left";
    c.check_untouched(d);
  }
}

// A directory we may not write to: the fresh file cannot be created.
TEST_F(TextFileTest, ReplaceInAReadOnlyDirectoryAsUser) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root ignores directory modes (see the read-only mount test)";
  const std::string path = dir_ / "script";
  ASSERT_TRUE(WriteFile(path, "old\n"));
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0555), 0);
  TextFile file;
  file.Assign(path);
  ExpectInOutError([&] { file.Rewrite(); }, 5, "File access denied");
  EXPECT_FALSE(file.IsOpen());
  ::chmod(dir_.path().c_str(), 0700);
  EXPECT_EQ(ReadFile(path), "old\n");
  EXPECT_EQ(Entries(dir_.path()), std::set<std::string>{"script"});
}

TEST_F(TextFileTest, ReplaceOnAReadOnlyMount) {
  const std::string dir = dir_.path();
  EXPECT_CHILD_OK(RunInChild([&] {
    const std::string mounted = MountPrivateTmpfs(dir, "size=64k,mode=0755");
    if (!mounted.empty()) return mounted;
    Checks checks;
    const std::string path = dir + "/script";
    checks.Expect(WriteFile(path, "old\n"), "writing the old file");
    if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return std::string("remounting read-only: ") + std::strerror(errno);
    }
    TextFile file;
    file.Assign(path);
    checks.ExpectError([&] { file.Rewrite(); }, 5, "File access denied", "Rewrite");
    checks.Expect(!file.IsOpen(), "open after a failed Rewrite");
    checks.Expect(ReadFile(path) == "old\n", "old file changed");
    checks.Expect(Entries(dir) == std::set<std::string>{"script"}, "stray file");
    return checks.failures();
  }));
}

// --- Error codes -------------------------------------------------------------

TEST(TextFileErrors, CodesAndMessagesByErrorNumber) {
  struct Case {
    const char* step;
    EInOutError (*make)(int);
    int error_number;
    int code;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"write", platform::WriteError, 0, 101, "Disk Full"},
      {"write", platform::WriteError, EIO, 101, "Disk Full"},
      {"write", platform::WriteError, ENOSPC, 101, "Disk Full"},
      {"write", platform::WriteError, EBADF, 101, "Disk Full"},
      {"write", platform::WriteError, EDQUOT, 101, "Disk Full"},
      {"write", platform::WriteError, EPERM, 101, "Disk Full"},
      {"close", platform::CloseError, EIO, 101, "Disk Full"},
      {"close", platform::CloseError, ENOSPC, 101, "Disk Full"},
      {"close", platform::CloseError, EBADF, 6, "Invalid file handle"},
      {"close", platform::CloseError, 122, 122, "Unknown Run-Time error : 122"},
      {"close", platform::CloseError, EPERM, 1, "Unknown Run-Time error : 001"},
      {"close", platform::CloseError, EINTR, 4, "Unknown Run-Time error : 004"},
      {"close", platform::CloseError, 1234, 1234, "Unknown Run-Time error : 1234"},
      {"open", platform::OpenError, ENOENT, 2, "File not found"},
      {"open", platform::OpenError, ENOTDIR, 3, "Path not found"},
      {"open", platform::OpenError, EMFILE, 4, "Too many open files"},
      {"open", platform::OpenError, EACCES, 5, "File access denied"},
      {"open", platform::OpenError, EPERM, 5, "File access denied"},
      {"open", platform::OpenError, EROFS, 5, "File access denied"},
      {"open", platform::OpenError, EISDIR, 5, "File access denied"},
      {"open", platform::OpenError, EIO, 5, "Unknown Run-Time error : 005"},
      {"open", platform::OpenError, ELOOP, 40, "Unknown Run-Time error : 040"},
      {"open", platform::OpenError, EDQUOT, 122, "Unknown Run-Time error : 122"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " errno " + std::to_string(c.error_number));
    const EInOutError e = c.make(c.error_number);
    EXPECT_EQ(e.ErrorCode(), c.code);
    EXPECT_EQ(e.Message(), c.message);
  }
}

// --- Real faults ---------------------------------------------------------------

// The descriptor closed behind the file's back: Close raises 6 (the closing's
// error wins over the failed hand-over), the file is closed afterwards,
// nothing is renamed and nothing stays behind.
TEST_F(TextFileTest, ClosedDescriptorGivesInvalidHandle) {
  const std::string path = dir_ / "script.sh";
  for (const bool pending : {false, true}) {
    SCOPED_TRACE(pending ? "with pending bytes" : "with an empty buffer");
    ASSERT_TRUE(WriteFile(path, "old\n"));
    TextFile file;
    file.Assign(path);
    file.Rewrite();
    if (pending) file.Write("new");
    ASSERT_EQ(::close(file.Handle()), 0);
    ExpectInOutError([&] { file.Close(); }, 6, "Invalid file handle");
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Handle(), -1);
    EXPECT_EQ(ReadFile(path), "old\n");
    EXPECT_EQ(Entries(dir_.path()), std::set<std::string>{"script.sh"});
  }
}

// A full file system: the failing write raises 101, removes the
// fresh file at once and leaves the old script whole; after space is freed the
// next round writes the complete new script.
TEST_F(TextFileTest, ReplaceOnAFullFileSystem) {
  const std::string dir = dir_.path();
  EXPECT_CHILD_OK(RunInChild([&] {
    const std::string mounted = MountPrivateTmpfs(dir, "size=32k,mode=0755");
    if (!mounted.empty()) return mounted;
    Checks checks;
    const std::string path = dir + "/Ventrobik.sh";
    const std::string filler = dir + "/filler";
    const std::string old_text = "#!/bin/bash\necho old\n";
    checks.Expect(WriteFile(path, old_text, 0700), "writing the old script");
    // Fill the file system completely.
    {
      const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      const std::string block(4096, 'f');
      while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
      }
      if (fd >= 0) ::close(fd);
    }
    const auto expect_untouched = [&](const std::string& when) {
      checks.Expect(ReadFile(path) == old_text, when + ": old script changed");
      checks.Expect(ModeOf(path) == 0700, when + ": old script's mode changed");
      const auto entries = Entries(dir);
      checks.Expect(entries == std::set<std::string>{"Ventrobik.sh", "filler"},
                    when + ": entries " + Describe(entries));
    };

    TextFile file;
    file.Assign(path);
    // Failing when a full buffer is handed over.
    checks.ExpectNoError([&] { file.Rewrite(); }, "Rewrite on a full file system");
    checks.ExpectError([&] { file.Write(std::string(2 * kBuffer, 'n')); }, 101, "Disk Full",
                       "Write of a full buffer");
    checks.Expect(file.IsOpen(), "file closed after a failed Write");
    expect_untouched("after the failed Write, still open");
    checks.ExpectNoError([&] { file.Close(); }, "Close after the failed Write");
    checks.Expect(!file.IsOpen(), "open after Close");
    expect_untouched("after Close");

    // Failing when Close hands over the rest.
    checks.ExpectNoError([&] { file.Rewrite(); }, "second Rewrite");
    file.Write("echo new");
    file.WriteLn();
    checks.ExpectError([&] { file.Close(); }, 101, "Disk Full", "Close with pending bytes");
    checks.Expect(!file.IsOpen(), "open after a failed Close");
    expect_untouched("after the failed Close");

    // Failing in the middle: some space, but less than the text needs.
    checks.Expect(::truncate(filler.c_str(), 0) == 0, "truncating the filler");
    {
      const int fd = ::open(filler.c_str(), O_WRONLY | O_CLOEXEC);
      // Fill up again, then leave two pages free.
      const std::string block(4096, 'f');
      std::size_t written = 0;
      while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) written += block.size();
      if (fd >= 0) {
        checks.Expect(::ftruncate(fd, static_cast<off_t>(written - 2 * 4096)) == 0, "ftruncate");
        ::close(fd);
      }
    }
    checks.ExpectNoError([&] { file.Rewrite(); }, "third Rewrite");
    checks.ExpectError([&] { file.Write(std::string(4 * kBuffer, 'm')); }, 101, "Disk Full",
                       "Write beyond the free space");
    expect_untouched("after running out in the middle");
    // Rewrite without Close: the failed file is closed (nothing renamed), and
    // with the filler gone the next text arrives complete.
    checks.Expect(::unlink(filler.c_str()) == 0, "removing the filler");
    std::string new_text;
    for (int i = 0; new_text.size() < 2 * kBuffer + 500; ++i) {
      new_text += "echo new " + std::to_string(i) + "\n";
    }
    checks.ExpectNoError(
        [&] {
          file.Rewrite();
          file.Write(new_text);
          file.WriteLn();
          file.Close();
        },
        "writing after space was freed");
    checks.Expect(ReadFile(path) == new_text + "\n", "new script incomplete");
    checks.Expect(ModeOf(path) == 0700, "new script's mode");
    checks.Expect(Entries(dir) == std::set<std::string>{"Ventrobik.sh"},
                  "entries at the end " + Describe(Entries(dir)));
    return checks.failures();
  }));
}

}  // namespace
