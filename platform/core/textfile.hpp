// Text-file output in the manner of the classic run-time library: bind a path,
// open it for writing, write strings and line ends into a buffer, close.
// Failures raise EInOutError with the run-time error code and message.
//
// The file is never rewritten in place, since another program may be running
// it and it may lie in a shared directory: opening checks that the path is
// absent or a regular file of our own with one link that we may write
// (otherwise the open fails), the text goes into a fresh private file beside
// it, and a successful close gives that file the old file's permissions (or the
// creation permissions) without write access for group and others and renames
// it over the path. A failed write or close removes the fresh file and leaves
// the old one whole. So does SIGTERM, SIGINT or SIGHUP while the fresh file
// exists: it is removed, then the signal ends the program as it would have
// (unless the signal was ignored or handled by someone else when the file was
// opened; then it is left alone).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/core/errors.hpp"

namespace platform {

class TextFile {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();  // an open file is abandoned: the fresh file is removed

  // Records the path; the file becomes closed with an empty buffer. An open
  // file is abandoned first. Does not touch the disk otherwise.
  void Assign(std::string path);
  // Opens for writing; an open file is closed first (errors dropped). Raises
  // EInOutError when the file cannot be opened.
  void Rewrite();
  // Appends the bytes to the buffer; a full buffer is handed to the system.
  void Write(std::string_view text);
  // Appends a line feed; flushes nothing.
  void WriteLn();
  // Hands over the buffer, then closes and renames; the file is closed
  // afterwards even when that fails. When several steps fail, the error of the
  // last one is raised. After a failed Write the text is already given up:
  // Close then only closes, renames nothing and raises nothing more.
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  int Handle() const { return fd_; }  // the descriptor while open, else -1

 private:
  // Hands the buffer to the system in one write() and empties it; returns 0,
  // the error number, or -1 when fewer bytes were taken.
  int HandOver();
  // Marks the text as failed and removes the fresh file at once.
  void DiscardFresh();
  // Closes an open file without reporting anything; renames nothing.
  void Abandon() noexcept;

  std::string path_;
  int fd_ = -1;
  std::string buffer_;
  std::string temp_path_;   // the fresh file while open
  mode_t target_mode_ = 0;  // permissions the renamed file gets
  bool failed_ = false;     // a write failed, nothing is renamed
};

// The EInOutError codes and messages, by the failing step's error number.
EInOutError WriteError(int error_number);  // handing bytes over failed or was short (0)
EInOutError CloseError(int error_number);  // closing the descriptor failed
EInOutError OpenError(int error_number);   // opening failed, or the path could not be taken

}  // namespace platform
