// Micro-benchmarks of the program's own work, each beside its direct
// equivalent: building the window, writing the script file, starting and
// reaping a process, and the Start click.
//
// Needs an X display and a private /tmp (the script file is written there):
//   tests/with-display.sh tests/private-tmp.sh "$PWD/build-bench/bench/micro"
// The benchmarks that write to /tmp refuse to run without a private /tmp.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/baseline_window.hpp"
#include "platform/application.hpp"
#include "platform/controls.hpp"
#include "platform/icon.hpp"
#include "platform/layout.hpp"
#include "platform/process.hpp"
#include "platform/resources.hpp"
#include "platform/textfile.hpp"
#include "unit1/unit1.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kPresetCommand = "sudo fwupdmgr refresh";
const char* const kTrue = "/bin/true";
// The folder of the stand-in "xterm", put first on PATH (SharedForm).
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

void ReportHandlerCpu(benchmark::State& state, double seconds) {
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

// ------------------------------------------------------------ (a) the window

std::string_view StoredLayout() {
  const platform::ResourceData data = platform::FindResource("TFORMVENTROBIK");
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

void BM_ParseLayout(benchmark::State& state) {
  const std::string_view text = StoredLayout();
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

// The same window with direct GTK 2 calls (bench/baseline_window.cpp).
void BM_BuildWindowDirect(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = Clock::now();
    GtkWidget* window = baseline::BuildWindow();
    state.SetIterationTime(SecondsSince(start));
    gtk_widget_destroy(window);
    Pump();
  }
}
BENCHMARK(BM_BuildWindowDirect)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One decode of the compiled-in icon, as Application::Initialize and the
// form's Icon.Resource each do.
void BM_LoadIcon(benchmark::State& state) {
  const platform::ResourceData icon = platform::FindResource("MAINICON");
  for (auto _ : state) {
    GdkPixbuf* pixbuf = platform::LoadIcon(icon);
    benchmark::DoNotOptimize(pixbuf);
    g_object_unref(pixbuf);
  }
}
BENCHMARK(BM_LoadIcon);

// ------------------------------------------------------------ the shown form

// The program's form as it runs: built, OnCreate run (the script file and
// chmod), shown and mapped; chmod reaped. Stand-in "xterm" first on PATH.
TFormVentrobik* SharedForm() {
  static TFormVentrobik* form = [] {
    const fs::path stand_ins = kStandIns;
    fs::create_directories(stand_ins);
    fs::remove(stand_ins / "xterm");
    fs::create_symlink(kTrue, stand_ins / "xterm");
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

// ------------------------------------------------------------ the window-created event

// OnCreate as the program runs it before showing the window: the script file
// with its first line, chmod started, the status text. Only the handler is
// timed; chmod is reaped outside the clock.
void BM_FormCreate(benchmark::State& state) {
  if (RefuseSharedTmp(state)) return;
  TFormVentrobik* form = SharedForm();
  for (auto _ : state) {
    const auto start = Clock::now();
    form->FormCreate(form);
    state.SetIterationTime(SecondsSince(start));
    WaitForExit(form->Process->ProcessId());
    form->Process->Running();
  }
}
BENCHMARK(BM_FormCreate)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ------------------------------------------------------------ (b) the script file

void BM_SkriptSchreiben(benchmark::State& state) {
  if (RefuseSharedTmp(state)) return;
  TFormVentrobik* form = SharedForm();
  for (auto _ : state) form->SkriptSchreiben(kPresetCommand);
}
BENCHMARK(BM_SkriptSchreiben);

// The same eight lines through the text file directly, without the form.
void BM_ScriptTextFile(benchmark::State& state) {
  if (RefuseSharedTmp(state)) return;
  const std::string lines[] = {"#!/bin/bash",
                               "# 03.10.2014 - Vudevivo   ><>",
                               "echo Start Skript Ventrobik.sh - Bitte haben Sie etwas Geduld!",
                               "echo Befehl: " + FuerBashEingeschlossen(kPresetCommand),
                               "echo",
                               kPresetCommand,
                               "echo",
                               "echo Ende Skript Ventrobik.sh - Danke für die Benutzung!"};
  platform::TextFile file;
  file.Assign("/tmp/ventrobik-bench-textfile.sh");
  for (auto _ : state) {
    file.Rewrite();
    for (const std::string& line : lines) {
      file.Write(line);
      file.WriteLn();
    }
    file.Close();
  }
}
BENCHMARK(BM_ScriptTextFile);

// The script text for a command, as one string.
std::string ScriptText(const std::string& command) {
  return "#!/bin/bash\n# 03.10.2014 - Vudevivo   ><>\n"
         "echo Start Skript Ventrobik.sh - Bitte haben Sie etwas Geduld!\n"
         "echo Befehl: " +
         FuerBashEingeschlossen(command) + "\necho\n" + command +
         "\necho\necho Ende Skript Ventrobik.sh - Danke für die Benutzung!\n";
}

// The floor for the same safe replacement with POSIX calls: check the old
// file, write a fresh private file in one write(), set its mode, rename it over.
void BM_ScriptFloor(benchmark::State& state) {
  if (RefuseSharedTmp(state)) return;
  const std::string text = ScriptText(kPresetCommand);
  for (auto _ : state) {
    if (!baseline::WriteScriptBare("/tmp/ventrobik-bench-floor.sh", text, 0700)) {
      state.SkipWithError("writing failed");
      break;
    }
  }
}
BENCHMARK(BM_ScriptFloor);

// ------------------------------------------------------------ (c) processes

// The process component: command line set once; each iteration starts
// /bin/true, waits for its end and lets the liveness check reap it.
void BM_TProcessTrue(benchmark::State& state) {
  platform::TProcess process(nullptr);
  process.SetCommandLine(kTrue);
  for (auto _ : state) {
    process.SetActive(true);
    WaitForExit(process.ProcessId());
    if (process.Running()) {
      state.SkipWithError("the child still runs after its end");
      break;
    }
  }
}
BENCHMARK(BM_TProcessTrue)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_VforkExecTrue(benchmark::State& state) {
  char* const argv[] = {const_cast<char*>(kTrue), nullptr};
  for (auto _ : state) {
    const pid_t pid = vfork();
    if (pid == 0) {
      execve(kTrue, argv, environ);
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("/bin/true failed");
      break;
    }
  }
}
BENCHMARK(BM_VforkExecTrue)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PosixSpawnTrue(benchmark::State& state) {
  char* const argv[] = {const_cast<char*>(kTrue), nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, kTrue, nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("posix_spawn failed");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
}
BENCHMARK(BM_PosixSpawnTrue)->UseRealTime()->Unit(benchmark::kMicrosecond);

// ------------------------------------------------------------ (d) the Start click

// The Start handler on the shown form: script written and the terminal
// started (a stand-in "xterm", /bin/true, first on PATH). Only the handler is
// timed; Stop (Ende / Abbruch) reaps the terminal between iterations. The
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
  ReportHandlerCpu(state, cpu);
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

// The floor for the same click: the same work with bare calls on the same
// window. The command read from the field, the script text made in one string
// and written as BM_ScriptFloor writes it, Stop enabled, the terminal's command
// line started, the same status text; between iterations the terminal is ended
// and Stop's window updates drawn, as for the handler above. The terminal is
// started with posix_spawnp (argument 0), or with a bare vfork and execve of
// the stand-in's known path (argument 1: no search of PATH, no signal work,
// the least a program can do to start it).
void BM_StartClickFloor(benchmark::State& state) {
  if (RefuseSharedTmp(state)) return;
  TFormVentrobik* form = SharedForm();
  form->EditBefehl->SetText(kPresetCommand);
  GtkWidget* field = form->EditBefehl->Widget();
  GtkWidget* stop = form->ButtonAbbruch->Widget();
  const char* const status =
      "Befehl gestartet. Gedrückte Maustaste im Terminal-Fenster hält Befehl "
      "an! Click auf x im Terminal-Fenster beendet Befehl!   ><>";
  // The terminal's words, split as the program splits them, outside the clock.
  std::vector<std::string> words = platform::SplitCommandLine(kTerminalBefehl);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const bool bare = state.range(0) == 1;
  const std::string stand_in = std::string(kStandIns) + "/" + words.front();
  double cpu = 0;
  for (auto _ : state) {
    const double cpu_start = ThreadCpuSeconds();
    const auto start = Clock::now();
    const std::string command = gtk_entry_get_text(GTK_ENTRY(field));
    const bool written = baseline::WriteScriptBare(kSkriptPfad, ScriptText(command), 0700);
    gtk_widget_set_sensitive(stop, TRUE);
    pid_t pid = 0;
    int spawned = 0;
    if (bare) {
      pid = VforkExec(stand_in.c_str(), argv.data());
      spawned = pid > 0 ? 0 : errno;
    } else {
      spawned = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    }
    form->StatusBar->SetPanelText(0, status);
    state.SetIterationTime(SecondsSince(start));
    cpu += ThreadCpuSeconds() - cpu_start;
    if (!written || spawned != 0) {
      state.SkipWithError("the script file or the terminal failed");
      break;
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    form->ButtonAbbruchClick(form->ButtonAbbruch);
    Pump();
  }
  ReportHandlerCpu(state, cpu);
}
BENCHMARK(BM_StartClickFloor)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Its parts apart. The window updates: Stop enabled, the status text set
// (put back outside the clock, as Stop does).
void BM_StartClickWindowUpdates(benchmark::State& state) {
  if (RefuseSharedTmp(state)) return;
  TFormVentrobik* form = SharedForm();
  for (auto _ : state) {
    const auto start = Clock::now();
    form->ButtonAbbruch->SetEnabled(true);
    form->StatusBar->SetPanelText(0, "Befehl gestartet.");
    state.SetIterationTime(SecondsSince(start));
    form->ButtonAbbruch->SetEnabled(false);
    form->StatusBar->SetPanelText(0, "Ende / Abbruch angefordert.");
    Pump();
  }
}
BENCHMARK(BM_StartClickWindowUpdates)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Starting the terminal's command line alone.
void BM_StartTerminalProcess(benchmark::State& state) {
  if (RefuseSharedTmp(state)) return;
  SharedForm();  // the stand-in xterm on PATH
  platform::TProcess process(nullptr);
  process.SetCommandLine(kTerminalBefehl);
  double cpu = 0;
  for (auto _ : state) {
    const double cpu_start = ThreadCpuSeconds();
    const auto start = Clock::now();
    process.SetActive(true);
    state.SetIterationTime(SecondsSince(start));
    cpu += ThreadCpuSeconds() - cpu_start;
    process.SetActive(false);
  }
  ReportHandlerCpu(state, cpu);
}
BENCHMARK(BM_StartTerminalProcess)->UseManualTime()->Unit(benchmark::kMicrosecond);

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
