// The process component: starts one command line as a child process in the
// background, checks whether it still runs, and ends it on request.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/component.hpp"

namespace platform {

// Splits a command line into words: blanks, tabs, CR and LF separate words
// (runs count as one); a single or double quote opens a stretch that ends at
// the next quote of the same kind, inside which separators do not split; a word
// whose first and last characters are the same quote loses those two only; no
// escapes, no expansion; empty words are dropped.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

// Resolves a program word: a word with a slash names the file itself; any other
// word is looked up in the directories of `path_list` (colon-separated, as in
// PATH) in order. The first file of that name that is not a directory wins (a
// regular file, also one that may not be run, a FIFO, a device). Returns nothing
// when no such file is found.
std::optional<std::string> FindProgram(std::string_view word, std::string_view path_list);

// Records the signal dispositions and the signal mask of the calling thread as
// the program's start state. Every program started later gets exactly that:
// a signal ignored now stays ignored in it, every other signal has its default
// action, and the mask is the one recorded, whatever the toolkit or the program
// changed since. Call it first in main, before the toolkit starts. Until it is
// called, started programs get default actions and no blocked signal.
void RecordStartSignals();

// Tells the process components that the program is ending: from then on a
// released component leaves its child entirely alone (nothing is set up to
// collect it; the system adopts it once the program has gone).
void ProgramEnding();

class TProcess : public TComponent {
 public:
  explicit TProcess(TComponent* owner);
  // Sends no signal and waits for nothing. While the program runs, a child that
  // has not been reaped yet is handed to a GLib child watch for its pid alone,
  // which collects it once it ends, so it never stays behind as a zombie. Once
  // the program is ending (ProgramEnding), or when the program may open no
  // more descriptors, nothing is set up.
  ~TProcess() override;

  const std::string& CommandLine() const { return command_line_; }
  // When the text differs from the current one: stores it and replaces the
  // executable and the parameters with its words. Never affects a running child.
  void SetCommandLine(const std::string& command_line);
  const std::string& Executable() const { return executable_; }
  void SetExecutable(const std::string& executable) { executable_ = executable; }
  const std::vector<std::string>& Parameters() const { return parameters_; }

  // true: liveness check; while the last child still runs nothing happens;
  // otherwise starts the command (EProcess "Executable not found: \"%s\"" or
  // "Failed to Fork process" when that fails) and returns without waiting.
  // false: liveness check; a running child gets SIGTERM, at once another check,
  // SIGKILL if it still runs, then a blocking wait that reaps it.
  void SetActive(bool active);
  void Execute() { SetActive(true); }

  // Liveness check: a non-blocking wait for the last child; reaps it when ended.
  bool Running();
  // Waits, blocking, until the last child has ended, and reaps it; returns at
  // once when none runs. Sends no signal.
  void WaitOnExit();
  // The command line of the last child started (empty before the first start).
  const std::string& StartedCommandLine() const { return started_command_line_; }
  pid_t ProcessId() const { return pid_; }
  // The status of the last child as waitpid() gave it when it was reaped (see
  // WIFEXITED and friends); -1 while none has been reaped since the last start.
  int WaitStatus() const { return wait_status_; }

  bool SetProperty(std::string_view name, const PropertyValue& value) override;

 private:
  void Start();
  void Reap();

  std::string command_line_;
  std::string executable_;
  std::vector<std::string> parameters_;
  std::string started_command_line_;
  pid_t pid_ = 0;
  bool running_ = false;
  int wait_status_ = -1;
};

}  // namespace platform
