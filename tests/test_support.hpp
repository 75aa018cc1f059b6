// File helpers shared by the tests: a private temporary folder, and whole-file
// reading and writing with plain system calls.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace test_support {

// The whole content of a file, or a text that says why it cannot be read.
inline std::string ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<cannot open " + path + ": " + std::strerror(errno) + ">";
  std::string text;
  char chunk[8192];
  ssize_t got;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(got));
  ::close(fd);
  return text;
}

// Creates or empties the file and writes the text; a new file gets `mode`
// less the umask, an existing one keeps its mode. False when anything fails.
inline bool WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}

// Removes a file or a whole tree, without following links.
inline void RemoveTree(const std::string& path) {
  ::nftw(
      path.c_str(),
      [](const char* name, const struct stat* info, int, FTW*) {
        if (S_ISDIR(info->st_mode)) {
          ::rmdir(name);
        } else {
          ::unlink(name);
        }
        return 0;
      },
      16, FTW_DEPTH | FTW_PHYS);
}

// A fresh private folder below $TMPDIR (else /tmp), removed with all it holds
// at the end of its scope. path() is empty when it could not be made.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ventrobik-test.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) != nullptr) path_ = name.data();
  }
  ~TempDir() {
    if (!path_.empty()) RemoveTree(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace test_support
