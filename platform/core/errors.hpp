// The error types that handlers raise and the event loop's guard reports.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// Base of every error the program raises on purpose; its message is what the
// default error dialog shows.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A failed operation on a text file; ErrorCode() is the run-time error number.
class EInOutError : public Exception {
 public:
  EInOutError(int code, const std::string& message) : Exception(message), code_(code) {}
  int ErrorCode() const { return code_; }

 private:
  int code_;
};

// A program that could not be started.
class EProcess : public Exception {
 public:
  using Exception::Exception;
};

// A stored layout that cannot be turned into a window (unknown component kind,
// property, handler or member; malformed text). Always a fault of the build.
class ELayoutError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace platform
