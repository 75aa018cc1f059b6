// Runs a test command and fails when any process that it started still runs
// after it has ended: `leftover_check COMMAND [ARGUMENTS...]`.
//
// The check is a child subreaper, so every process of the test whose parent
// ends becomes its child instead of init's. Once the command has ended, each
// process below the check is named on standard error and killed, and the
// check exits with status 1 (or with the command's own failing status). Those
// already on their way out get a short grace. Otherwise the check exits with
// the command's status (77, a skipped test, included).
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"

namespace {

// How long processes of the ended command may take to end by themselves.
constexpr auto kGrace = std::chrono::seconds(2);

// The parent of every process that can be seen, by pid.
std::map<pid_t, pid_t> Parents() {
  std::map<pid_t, pid_t> parents;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return parents;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const std::string stat =
        test_support::ReadFile(std::string("/proc/") + entry->d_name + "/stat");
    // pid (name) state ppid ...: the name may hold anything, so from its last ')'.
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream rest(stat.substr(name_end + 1));
    char state = 0;
    long parent = 0;
    if (rest >> state >> parent) parents[static_cast<pid_t>(pid)] = static_cast<pid_t>(parent);
  }
  closedir(proc);
  return parents;
}

// Every process below this one, parents before their children.
std::vector<pid_t> Descendants() {
  const std::map<pid_t, pid_t> parents = Parents();
  std::vector<pid_t> found{getpid()};
  for (std::size_t next = 0; next < found.size(); ++next) {
    for (const auto& [pid, parent] : parents) {
      if (parent == found[next]) found.push_back(pid);
    }
  }
  found.erase(found.begin());
  return found;
}

// Reaps every child that has ended, without waiting.
void ReapEnded() {
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

std::string CommandLineOf(pid_t pid) {
  std::string words = test_support::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
  if (words.rfind("<cannot open", 0) == 0) return "(ended)";
  while (!words.empty() && words.back() == '\0') words.pop_back();
  for (char& c : words) {
    if (c == '\0') c = ' ';
  }
  return words.empty() ? "(no command line)" : words;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: leftover_check COMMAND [ARGUMENTS...]\n");
    return 2;
  }
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    std::fprintf(stderr, "leftover_check: cannot become a subreaper: %s\n", std::strerror(errno));
    return 2;
  }
  const pid_t command = fork();
  if (command < 0) {
    std::fprintf(stderr, "leftover_check: cannot fork: %s\n", std::strerror(errno));
    return 2;
  }
  if (command == 0) {
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "leftover_check: cannot run %s: %s\n", argv[1], std::strerror(errno));
    _exit(127);
  }

  // Waits for the command; orphans that end meanwhile are reaped on the way.
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(-1, &status, 0);
    if (ended == command) break;
    if (ended < 0 && errno != EINTR) {
      std::fprintf(stderr, "leftover_check: lost the command: %s\n", std::strerror(errno));
      return 2;
    }
  }
  const int command_status = WIFEXITED(status)     ? WEXITSTATUS(status)
                             : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                                   : 1;

  std::vector<pid_t> left;
  const auto give_up = std::chrono::steady_clock::now() + kGrace;
  for (;;) {
    ReapEnded();
    left = Descendants();
    if (left.empty()) return command_status;
    if (std::chrono::steady_clock::now() > give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::fprintf(stderr, "leftover_check: %zu process(es) of %s still ran after it had ended:\n",
               left.size(), argv[1]);
  for (const pid_t pid : left) {
    std::fprintf(stderr, "  %d %s\n", static_cast<int>(pid), CommandLineOf(pid).c_str());
  }
  // Ends them, also those that they start meanwhile, and collects them.
  while (!left.empty()) {
    for (const pid_t pid : left) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ReapEnded();
    left = Descendants();
  }
  return command_status != 0 ? command_status : 1;
}
