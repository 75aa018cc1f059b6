#include "platform/core/textfile.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace platform {

namespace {

EInOutError UnknownError(int error_number) {
  char message[64];
  std::snprintf(message, sizeof message, "Unknown Run-Time error : %3.3d", error_number);
  return EInOutError(error_number, message);
}

EInOutError NotOpenError() {
  return EInOutError(103, "File not open");
}

// The process's file-creation mask. Read from /proc where the kernel offers it,
// so that the mask is never changed, not even for a moment (other threads may
// be creating files); otherwise set and restored.
mode_t CurrentUmask() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char text[4096];
    ssize_t size;
    do {
      size = ::read(fd, text, sizeof text - 1);
    } while (size < 0 && errno == EINTR);
    ::close(fd);
    if (size > 0) {
      text[size] = '\0';
      if (const char* line = std::strstr(text, "\nUmask:")) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(line + 7, &end, 8);
        if (end != line + 7) return static_cast<mode_t>(value & 0777);
      }
    }
  }
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Hands all bytes to the system in one write(). Returns 0 on success, the
// error number on failure, and -1 for a short write (fewer bytes taken).
int WriteOnce(int fd, const std::string& bytes) {
  if (bytes.empty()) return 0;
  ssize_t written;
  do {
    written = ::write(fd, bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) return errno;
  if (static_cast<std::size_t>(written) != bytes.size()) return -1;
  return 0;
}

// Closes the descriptor; returns 0 or the error number. Not repeated on EINTR:
// Linux has released the descriptor by then, and closing the number again
// could close one that another thread has just received.
int CloseDescriptor(int fd) {
  if (::close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

// --- The fresh file and the signals that end the program -------------------

// The signals whose default action ends the program and that a user or the
// session sends to end it.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The fresh file that such a signal must not leave behind, kept where the
// handler can read it without allocating. One at a time (the program writes
// one file); a second one open at the same time is not guarded.
char guarded_path[PATH_MAX];
std::atomic<bool> guarding{false};

extern "C" void RemoveFreshFileAndEnd(int signal_number) {
  if (guarding.load()) ::unlink(guarded_path);
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  ::sigaction(signal_number, &fallback, nullptr);
  // Delivered once the handler returns, with the default action.
  ::raise(signal_number);
}

sigset_t EndingSignals() {
  sigset_t set;
  ::sigemptyset(&set);
  for (const int signal_number : kEndingSignals) ::sigaddset(&set, signal_number);
  return set;
}

// Installs the handler for each ending signal that still has its default
// action. A signal that is ignored (as under nohup) or handled by someone else
// keeps what it has.
void HandleEndingSignals() {
  for (const int signal_number : kEndingSignals) {
    struct sigaction current = {};
    if (::sigaction(signal_number, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action = {};
    action.sa_handler = RemoveFreshFileAndEnd;
    action.sa_mask = EndingSignals();
    ::sigaction(signal_number, &action, nullptr);
  }
}

// Creates the fresh file from the pattern (its last six characters become
// unique), with the ending signals held back until the file is guarded.
// Returns the descriptor and the file's path, or -1 with errno set.
int CreateGuarded(const std::string& pattern, std::string& path) {
  if (pattern.size() >= sizeof guarded_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const sigset_t ending = EndingSignals();
  sigset_t old_mask;
  ::pthread_sigmask(SIG_BLOCK, &ending, &old_mask);
  const bool slot_free = !guarding.load();
  char local[PATH_MAX];
  char* name = slot_free ? guarded_path : local;
  int fd;
  do {
    std::memcpy(name, pattern.c_str(), pattern.size() + 1);
    fd = ::mkostemp(name, O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  const int error = errno;
  if (fd >= 0) {
    path = name;
    if (slot_free) guarding.store(true);
  }
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = error;
  return fd;
}

// The fresh file is gone (renamed or removed): the handler leaves it alone.
void Unguard(const std::string& path) {
  if (guarding.load() && path == guarded_path) guarding.store(false);
}

}  // namespace

EInOutError WriteError(int) {
  return EInOutError(101, "Disk Full");
}

EInOutError CloseError(int error_number) {
  switch (error_number) {
    case EIO:
    case ENOSPC:
      return EInOutError(101, "Disk Full");
    case EBADF:
      return EInOutError(6, "Invalid file handle");
    default:
      return UnknownError(error_number);
  }
}

EInOutError OpenError(int error_number) {
  switch (error_number) {
    case ENOENT:
      return EInOutError(2, "File not found");
    case ENOTDIR:
      return EInOutError(3, "Path not found");
    case EMFILE:
      return EInOutError(4, "Too many open files");
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return EInOutError(5, "File access denied");
    default:
      return UnknownError(error_number);
  }
}

TextFile::~TextFile() {
  Abandon();
}

void TextFile::Assign(std::string path) {
  Abandon();
  path_ = std::move(path);
  buffer_.clear();
}

void TextFile::Rewrite() {
  if (IsOpen()) {
    try {
      Close();
    } catch (const EInOutError&) {
      // Dropped: the file is opened afresh below.
    }
  }
  buffer_.clear();
  failed_ = false;

  const std::size_t slash = path_.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  if (path_.empty()) throw OpenError(ENOENT);
  if (name.empty()) throw OpenError(EISDIR);

  struct stat old;
  int result;
  do {
    result = ::lstat(path_.c_str(), &old);
  } while (result != 0 && errno == EINTR);
  mode_t target;
  if (result == 0) {
    // Only a plain file of our own with a single name may be replaced; a link,
    // a directory or device, someone else's file or one with further names is
    // left alone.
    if (!S_ISREG(old.st_mode) || old.st_uid != ::geteuid() || old.st_nlink != 1) {
      throw OpenError(EACCES);
    }
    // Nor a file that we may not write, as opening it for writing would fail
    // (its permissions forbid it, unless we are root; a read-only mount).
    if (::faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
      throw OpenError(errno);
    }
    target = old.st_mode & 07777;
  } else if (errno == ENOENT) {
    target = 0666 & ~CurrentUmask();
  } else {
    throw OpenError(errno);
  }
  target &= ~static_cast<mode_t>(022);

  HandleEndingSignals();
  std::string temp_path;
  const int fd = CreateGuarded(directory + "." + name + ".XXXXXX", temp_path);
  if (fd < 0) throw OpenError(errno);
  fd_ = fd;
  temp_path_ = std::move(temp_path);
  target_mode_ = target;
}

void TextFile::Write(std::string_view text) {
  if (!IsOpen()) throw NotOpenError();
  while (!text.empty()) {
    const std::size_t room = kBufferSize - buffer_.size();
    const std::size_t part = text.size() < room ? text.size() : room;
    buffer_.append(text.substr(0, part));
    text.remove_prefix(part);
    if (buffer_.size() >= kBufferSize) {
      const int error = HandOver();
      if (error != 0) {
        DiscardFresh();
        throw WriteError(error < 0 ? 0 : error);
      }
    }
  }
}

void TextFile::WriteLn() {
  Write("\n");
}

void TextFile::Close() {
  if (!IsOpen()) throw NotOpenError();
  std::optional<EInOutError> error;
  const int write_error = HandOver();
  if (write_error != 0) {
    error = WriteError(write_error < 0 ? 0 : write_error);
    DiscardFresh();
  }
  const int fd = fd_;
  fd_ = -1;
  const bool commit = !failed_;
  if (commit) {
    int result;
    do {
      result = ::fchmod(fd, target_mode_);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      error = CloseError(errno);
      DiscardFresh();
    }
  }
  const int close_error = CloseDescriptor(fd);
  if (close_error != 0) {
    error = CloseError(close_error);
    DiscardFresh();
  }
  if (commit && !failed_) {
    int result;
    do {
      result = ::rename(temp_path_.c_str(), path_.c_str());
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      // The path was taken over meanwhile (another user's file in a sticky
      // directory, a directory): the same error an open of that path raises,
      // but raised by Close.
      error = OpenError(errno);
      DiscardFresh();
    } else {
      Unguard(temp_path_);
    }
  }
  temp_path_.clear();
  failed_ = false;
  if (error) throw *error;
}

int TextFile::HandOver() {
  const int error = WriteOnce(fd_, buffer_);
  buffer_.clear();
  return error;
}

void TextFile::DiscardFresh() {
  failed_ = true;
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    Unguard(temp_path_);
    temp_path_.clear();
  }
}

void TextFile::Abandon() noexcept {
  if (IsOpen()) {
    DiscardFresh();
    CloseDescriptor(fd_);
    fd_ = -1;
  }
  buffer_.clear();
  temp_path_.clear();
  failed_ = false;
}

}  // namespace platform
