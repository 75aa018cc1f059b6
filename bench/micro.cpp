// Micro-benchmarks of the program's own work: reading the stored layout,
// building the window from it, writing the script file and the Start click,
// with one floor: the bare vfork and execve that any start of the terminal
// costs on this machine.
//
// Needs an X display and a private /tmp (the script file is written there):
//   tests/with-display.sh tests/private-tmp.sh "$PWD/build-bench/bench/micro"
// The benchmarks that write to /tmp refuse to run without a private /tmp.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/gui/application.hpp"
#include "platform/gui/layout.hpp"
#include "platform/gui/resources.hpp"
#include "unit1/unit1.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kPresetCommand = "sudo fwupdmgr refresh";
// The folder of the stand-in "xterm" (a link to /bin/true), put first on PATH.
const char* const kStandIns = "/tmp/ventrobik-bench-path";

void Pump() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of the calling thread, in seconds: the handler's own work,
// without the time it waits (for a CPU, or in vfork for the child's exec).
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void ReportCpu(benchmark::State& state, double seconds) {
  state.counters["cpu_us"] = benchmark::Counter(seconds * 1e6, benchmark::Counter::kAvgIterations);
}

// True when /tmp is a tmpfs in a mount namespace that differs from an
// ancestor's, as tests/private-tmp.sh makes it.
bool TmpIsPrivate() {
  struct statfs tmp = {};
  if (statfs("/tmp", &tmp) != 0 || tmp.f_type != TMPFS_MAGIC) return false;
  std::error_code error;
  const fs::path own = fs::read_symlink("/proc/self/ns/mnt", error);
  if (error) return false;
  for (pid_t pid = getppid(); pid > 1;) {
    const std::string proc = "/proc/" + std::to_string(pid);
    const fs::path theirs = fs::read_symlink(proc + "/ns/mnt", error);
    if (error) return false;
    if (theirs != own) return true;
    std::ifstream status(proc + "/status");
    std::string line;
    pid_t parent = 0;
    while (std::getline(status, line)) {
      if (line.rfind("PPid:", 0) == 0) parent = std::atoi(line.c_str() + 5);
    }
    pid = parent;
  }
  return false;
}

bool RefuseSharedTmp(benchmark::State& state) {
  if (TmpIsPrivate()) return false;
  state.SkipWithError("writes /tmp/Ventrobik.sh: run under tests/private-tmp.sh");
  return true;
}

// Waits for the child to end without reaping it, so that the process
// component's own liveness check is the one that reaps it.
void WaitForExit(pid_t pid) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

// ------------------------------------------------------------ the window

void BM_ParseLayout(benchmark::State& state) {
  const platform::ResourceData data = platform::FindResource("TFORMVENTROBIK");
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  for (auto _ : state) {
    platform::LayoutNode root = platform::ParseLayout(text);
    benchmark::DoNotOptimize(root);
  }
}
BENCHMARK(BM_ParseLayout);

// Reads the layout and builds the whole form (not shown, OnCreate not run).
// Only the construction is timed; the form is destroyed outside the clock.
void BM_BuildForm(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = Clock::now();
    auto* form = new TFormVentrobik(platform::Application);
    state.SetIterationTime(SecondsSince(start));
    delete form;
    Pump();
  }
}
BENCHMARK(BM_BuildForm)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The program's form as it runs: built, OnCreate run (the script file and
// chmod), shown and mapped; chmod reaped. Stand-in "xterm" first on PATH.
TFormVentrobik* SharedForm() {
  static TFormVentrobik* form = [] {
    const fs::path stand_ins = kStandIns;
    fs::create_directories(stand_ins);
    fs::remove(stand_ins / "xterm");
    fs::create_symlink("/bin/true", stand_ins / "xterm");
    const char* path = std::getenv("PATH");
    setenv("PATH", (stand_ins.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(),
           1);

    auto* created = new TFormVentrobik(platform::Application);
    created->DoCreate();
    created->Show();
    const auto limit = Clock::now() + std::chrono::seconds(10);
    while (!gtk_widget_get_mapped(created->Widget()) && Clock::now() < limit) {
      gtk_main_iteration_do(TRUE);
    }
    Pump();
    WaitForExit(created->Process->ProcessId());
    created->Process->Running();  // reaps chmod
    return created;
  }();
  return form;
}

// ------------------------------------------------------------ the script file

void BM_SkriptSchreiben(benchmark::State& state) {
  if (RefuseSharedTmp(state)) return;
  TFormVentrobik* form = SharedForm();
  for (auto _ : state) form->SkriptSchreiben(kPresetCommand);
}
BENCHMARK(BM_SkriptSchreiben);

// ------------------------------------------------------------ the Start click

// The Start handler on the shown form: script written, Stop enabled, the
// terminal started (the stand-in "xterm"), the status text. Only the handler
// is timed; Stop (Ende / Abbruch) reaps the terminal between iterations. The
// counter cpu_us is the handler's own processor time.
void BM_StartClick(benchmark::State& state) {
  if (RefuseSharedTmp(state)) return;
  TFormVentrobik* form = SharedForm();
  form->EditBefehl->SetText(kPresetCommand);
  pid_t last = form->Process->ProcessId();
  double cpu = 0;
  for (auto _ : state) {
    const double cpu_start = ThreadCpuSeconds();
    const auto start = Clock::now();
    form->BitBtnStartClick(form->BitBtnStart);
    state.SetIterationTime(SecondsSince(start));
    cpu += ThreadCpuSeconds() - cpu_start;
    if (form->Process->ProcessId() == last) {
      state.SkipWithError("no terminal was started");
      break;
    }
    last = form->Process->ProcessId();
    form->ButtonAbbruchClick(form->ButtonAbbruch);
    Pump();
  }
  ReportCpu(state, cpu);
}
BENCHMARK(BM_StartClick)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A bare vfork and execve of the program at `path`; the child's pid, or -1.
// Apart from its caller, so that no variable of the caller lives in the frame
// that the child shares.
[[gnu::noinline]] pid_t VforkExec(const char* path, char* const* argv) {
  const pid_t pid = vfork();
  if (pid == 0) {
    execve(path, argv, environ);
    _exit(127);
  }
  return pid;
}

// The floor of the Start click: the least any program pays to start the
// terminal, a bare vfork and execve of the stand-in by its known path with the
// terminal's arguments (no search of PATH, no signal work). The parent returns
// once the child has exec'd, as the handler does; the child is ended outside
// the clock.
void BM_VforkExecFloor(benchmark::State& state) {
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(kTerminalBefehl, nullptr, &argv, nullptr)) {
    state.SkipWithError("cannot split the terminal's command line");
    return;
  }
  const std::string stand_in = std::string(kStandIns) + "/" + argv[0];
  fs::create_directories(kStandIns);
  fs::remove(stand_in);
  fs::create_symlink("/bin/true", stand_in);
  double cpu = 0;
  for (auto _ : state) {
    const double cpu_start = ThreadCpuSeconds();
    const auto start = Clock::now();
    const pid_t pid = VforkExec(stand_in.c_str(), argv);
    state.SetIterationTime(SecondsSince(start));
    cpu += ThreadCpuSeconds() - cpu_start;
    if (pid < 0) {
      state.SkipWithError("vfork failed");
      break;
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
      state.SkipWithError("the stand-in terminal could not be started");
      break;
    }
  }
  ReportCpu(state, cpu);
  g_strfreev(argv);
}
BENCHMARK(BM_VforkExecFloor)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  platform::StartToolkit(&argc, &argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Leaves through Halt, as the program does, so that the application object
  // releases the shown form while the toolkit is still there.
  platform::Halt(0);
}
