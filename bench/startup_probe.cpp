// Start-up probe: runs one GTK program under the X display of $DISPLAY and
// prints, as key=value pairs on one line,
//   map_ms       time from the program's exec to the MapNotify of its top-level
//                window (the X server's event, received while blocked on the
//                display connection: no polling);
//   spawn_ms     the same from before fork (includes the private /tmp set-up);
//   cpu_ms       processor time the program had used when its window was mapped
//                (all threads; less disturbed by other load than map_ms);
//   rss_kb, pss_kb, pss_anon_kb, pss_file_kb, private_dirty_kb
//                from /proc/PID/smaps_rollup once the program has used less
//                than --idle-cpu-ms of processor time during --idle seconds;
//   idle_s       how long after the map that took;
//   shared_objects  the number of distinct shared objects (files named *.so or
//                *.so.N) mapped into the process at that moment, from
//                /proc/PID/maps.
// The program is then ended (SIGTERM, SIGKILL after two seconds) and reaped.
//
// Usage: startup_probe [--private-tmp] [--idle SECONDS] [--idle-cpu-ms MS]
//                      [--timeout SECONDS] [--smaps FILE]
//                      -- PROGRAM [ARGUMENTS...]
// --private-tmp runs the program with a private, empty /tmp as
// tests/private-tmp.sh does (a mount namespace with its own tmpfs; a user
// namespace as well when not root), set up between fork and exec so that the
// time to the window does not include it. --smaps copies /proc/PID/smaps (every
// mapping's memory) to FILE when the memory is read, for a closer look.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct SharedStamp {
  timespec exec_time;
  int failed_errno;
  char failed_step[64];
};

volatile sig_atomic_t child_pid = 0;

double Seconds(const timespec& t) {
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

timespec Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "startup_probe: %s\n", what.c_str());
  if (child_pid > 0) {
    kill(child_pid, SIGKILL);
    waitpid(child_pid, nullptr, 0);
  }
  std::exit(1);
}

void OnSignal(int signal_number) {
  if (child_pid > 0) kill(child_pid, SIGKILL);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

bool WriteFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// In the child: a mount namespace with a fresh tmpfs on /tmp.
bool PrivateTmp(SharedStamp* stamp) {
  auto failed = [stamp](const char* step) {
    stamp->failed_errno = errno;
    std::snprintf(stamp->failed_step, sizeof stamp->failed_step, "%s", step);
    return false;
  };
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid == 0) {
    if (unshare(CLONE_NEWNS) != 0) return failed("unshare(CLONE_NEWNS)");
  } else {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return failed("unshare(CLONE_NEWUSER)");
    if (!WriteFile("/proc/self/setgroups", "deny") ||
        !WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return failed("user namespace maps");
    }
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return failed("mount --make-rprivate /");
  }
  if (mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) return failed("mount tmpfs /tmp");
  return true;
}

// Processor time of all the process's threads so far, in nanoseconds.
long long CpuTimeNs(pid_t pid) {
  long long total = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
    long long on_cpu = 0;
    if (schedstat >> on_cpu) total += on_cpu;
  }
  closedir(dir);
  return total;
}

std::map<std::string, long> SmapsRollup(pid_t pid) {
  std::map<std::string, long> values;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    char* end = nullptr;
    const long kb = std::strtol(line.c_str() + colon + 1, &end, 10);
    if (end != line.c_str() + colon + 1) values[line.substr(0, colon)] = kb;
  }
  return values;
}

// The distinct shared objects mapped into the process: every mapped file whose name
// ends in .so or holds ".so." (libgtk-x11-2.0.so.0.2400.33).
long SharedObjects(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    const auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.ends_with(".so") || name.find(".so.") != std::string::npos) names.insert(path);
  }
  return in.eof() ? static_cast<long>(names.size()) : -1;
}

long WindowPid(Display* display, Window window, Atom net_wm_pid) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, window, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      type == XA_CARDINAL && format == 32 && count == 1) {
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data != nullptr) XFree(data);
  return pid;
}

// Waits until the child ends or `seconds` have passed; true when it ended (and is reaped).
bool WaitForEnd(int pidfd, pid_t pid, double seconds) {
  pollfd item{pidfd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&item, 1, static_cast<int>(seconds * 1000));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  return waitpid(pid, nullptr, 0) == pid;
}

}  // namespace

int main(int argc, char** argv) {
  bool private_tmp = false;
  double idle_seconds = 1.0;
  double idle_cpu_ms = 1.0;
  double timeout_seconds = 30.0;
  std::string smaps_copy;
  int first = 1;
  for (; first < argc; ++first) {
    const std::string arg = argv[first];
    if (arg == "--") {
      ++first;
      break;
    }
    if (arg == "--private-tmp") {
      private_tmp = true;
    } else if (arg == "--idle" && first + 1 < argc) {
      idle_seconds = std::atof(argv[++first]);
    } else if (arg == "--idle-cpu-ms" && first + 1 < argc) {
      idle_cpu_ms = std::atof(argv[++first]);
    } else if (arg == "--smaps" && first + 1 < argc) {
      smaps_copy = argv[++first];
    } else if (arg == "--timeout" && first + 1 < argc) {
      timeout_seconds = std::atof(argv[++first]);
    } else {
      Fail("unknown option " + arg);
    }
  }
  if (first >= argc) Fail("no program given (startup_probe [options] -- PROGRAM [ARGS...])");

  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // a window may vanish meanwhile
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) Fail("cannot open the display (is DISPLAY set?)");
  const Window root = DefaultRootWindow(display);
  const Atom net_wm_pid = XInternAtom(display, "_NET_WM_PID", False);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  const int xfd = ConnectionNumber(display);
  fcntl(xfd, F_SETFD, FD_CLOEXEC);

  void* page =
      mmap(nullptr, sizeof(SharedStamp), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) Fail("mmap");
  auto* stamp = static_cast<SharedStamp*>(page);
  std::memset(stamp, 0, sizeof *stamp);

  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  signal(SIGHUP, OnSignal);

  const timespec spawn_time = Now();
  const pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    if (private_tmp && !PrivateTmp(stamp)) _exit(126);
    stamp->exec_time = Now();
    execvp(argv[first], argv + first);
    stamp->failed_errno = errno;
    std::snprintf(stamp->failed_step, sizeof stamp->failed_step, "exec");
    _exit(127);
  }
  child_pid = pid;
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) Fail("pidfd_open (Linux 5.3 or later is needed)");

  // Blocks on the display connection (and the child's end) until the map.
  timespec map_time{};
  long long cpu_at_map = -1;
  bool mapped = false;
  const double deadline = Seconds(spawn_time) + timeout_seconds;
  while (!mapped) {
    while (!mapped && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify || event.xmap.event != root || event.xmap.override_redirect) {
        continue;
      }
      const timespec seen = Now();
      const long window_pid = WindowPid(display, event.xmap.window, net_wm_pid);
      if (window_pid == pid) {
        map_time = seen;
        cpu_at_map = CpuTimeNs(pid);
        mapped = true;
      }
    }
    if (mapped) break;
    const double left = deadline - Seconds(Now());
    if (left <= 0) Fail("no window was mapped within the time limit");
    pollfd items[2] = {{xfd, POLLIN, 0}, {pidfd, POLLIN, 0}};
    const int ready = poll(items, 2, static_cast<int>(left * 1000) + 1);
    if (ready < 0 && errno != EINTR) Fail("poll");
    if ((items[1].revents & POLLIN) != 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      child_pid = 0;
      if (stamp->failed_step[0] != '\0') {
        Fail(std::string(stamp->failed_step) + " failed: " + std::strerror(stamp->failed_errno));
      }
      Fail("the program ended before its window was mapped (status " + std::to_string(status) +
           ")");
    }
  }

  // Waits until the program has been idle for a whole interval.
  long long before = CpuTimeNs(pid);
  double idle_for = 0;
  for (int round = 0;; ++round) {
    const timespec pause{
        static_cast<time_t>(idle_seconds),
        static_cast<long>((idle_seconds - static_cast<time_t>(idle_seconds)) * 1e9)};
    nanosleep(&pause, nullptr);
    idle_for += idle_seconds;
    const long long after = CpuTimeNs(pid);
    if (after < 0) Fail("the program ended while idle");
    if (static_cast<double>(after - before) < idle_cpu_ms * 1e6) break;
    if (round >= 20) Fail("the program never became idle");
    before = after;
  }
  const auto memory = SmapsRollup(pid);
  if (memory.count("Rss") == 0) Fail("cannot read smaps_rollup");
  const long shared_objects = SharedObjects(pid);
  if (shared_objects <= 0) Fail("cannot read the maps of the program");
  if (!smaps_copy.empty()) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::ofstream out(smaps_copy);
    out << in.rdbuf();
  }

  kill(pid, SIGTERM);
  if (!WaitForEnd(pidfd, pid, 2.0)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  child_pid = 0;
  XCloseDisplay(display);

  auto get = [&memory](const char* key) {
    const auto found = memory.find(key);
    return found == memory.end() ? -1L : found->second;
  };
  std::printf(
      "pid=%d map_ms=%.3f spawn_ms=%.3f cpu_ms=%.3f rss_kb=%ld pss_kb=%ld "
      "pss_anon_kb=%ld pss_file_kb=%ld private_dirty_kb=%ld idle_s=%.1f "
      "shared_objects=%ld\n",
      pid, (Seconds(map_time) - Seconds(stamp->exec_time)) * 1e3,
      (Seconds(map_time) - Seconds(spawn_time)) * 1e3, static_cast<double>(cpu_at_map) / 1e6,
      get("Rss"), get("Pss"), get("Pss_Anon"), get("Pss_File"), get("Private_Dirty"), idle_for,
      shared_objects);
  return 0;
}
