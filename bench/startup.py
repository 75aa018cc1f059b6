#!/usr/bin/env python3
"""Start-up benchmark: this tree's program against another build of the program.

The other build is, by default, the newest release tag reachable from HEAD
(`git describe --tags --abbrev=0`); without any tag, HEAD's first parent.
`--against REV` names any git revision instead, `--other COMMAND` a program that
is already built, with arguments if it needs them (split as a shell would, without
expanding anything: `--other "build/bench/bare_window --stored-look"`). A
revision is exported with `git archive` and built once in BUILD/revisions/<commit>/
with this build's type and compiler flags.

Starts one Xvfb of its own (the X server picks a free display number and reports
it on a pipe), then runs the two programs in pairs, each pair in the other order
than the one before (A B, B A, A B, ...), through bench/startup_probe, which
times exec -> MapNotify of the top-level window and reads the memory once the
process has been idle, then ends it. Every run gets a private /tmp (as
tests/private-tmp.sh makes it). Prints medians, minimum, maximum, the ratios of
the medians and the medians of the paired runs, the shared objects that only one
of the two maps, and the instructions of a whole run to the idle window under
callgrind. With --micro, also the micro-benchmarks that both builds have.

  python3 bench/startup.py [--build build-bench] [--runs 31] [--against REV] [--micro]

Not part of the tests: it passes or fails nothing, it only reports.
"""

import argparse
import json
import os
import re
import shlex
import signal
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
METRICS = [
    ("map_ms", "time to window", "ms"),
    ("cpu_ms", "CPU to window", "ms"),
    ("rss_kb", "RSS idle", "KiB"),
    ("shared_objects", "shared objects", "files"),
]


def git(*args):
    result = subprocess.run(["git", "-C", str(ROOT), *args], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"startup.py: git {' '.join(args)}: {result.stderr.strip()}")
    return result.stdout.strip()


def default_revision():
    """The newest tag reachable from HEAD, else HEAD's first parent; with why."""
    tag = subprocess.run(["git", "-C", str(ROOT), "describe", "--tags", "--abbrev=0", "HEAD"],
                         capture_output=True, text=True)
    if tag.returncode == 0:
        return tag.stdout.strip(), "the newest tag"
    return "HEAD^", "no tag: HEAD's first parent"


def cache_value(build, name):
    """A variable of the build's CMakeCache.txt, or ''."""
    for line in (Path(build) / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(name + ":"):
            return line.partition("=")[2]
    return ""


def build_revision(build, revision, targets):
    """Builds `targets` of the git revision in BUILD/revisions/<commit>; returns
    its build folder."""
    commit = git("rev-parse", "--verify", revision + "^{commit}")
    folder = Path(build).resolve() / "revisions" / commit
    source, binary = folder / "source", folder / "build"
    if not (source / "CMakeLists.txt").exists():
        source.mkdir(parents=True, exist_ok=True)
        archive = subprocess.Popen(["git", "-C", str(ROOT), "archive", commit],
                                   stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", str(source)], stdin=archive.stdout, check=True)
        if archive.wait() != 0:
            sys.exit(f"startup.py: git archive {commit} failed")
    if not (binary / "CMakeCache.txt").exists():
        print(f"building {revision} ({commit[:12]}) in {folder}", file=sys.stderr)
        subprocess.run(
            ["cmake", "-S", str(source), "-B", str(binary), "-DVENTROBIK_TESTS=OFF",
             "-DVENTROBIK_BENCH=ON",
             "-DCMAKE_BUILD_TYPE=" + cache_value(build, "CMAKE_BUILD_TYPE"),
             "-DCMAKE_CXX_FLAGS=" + cache_value(build, "CMAKE_CXX_FLAGS")],
            check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(binary), "-j2", "--target", *targets], check=True,
                   stdout=subprocess.DEVNULL)
    return binary


XVFB = None  # the X server of the runs


def start_xvfb():
    """Starts Xvfb on a display number it picks itself (it stays up when its last
    client leaves: -noreset); returns (process, display)."""
    global XVFB
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
         "-nolisten", "tcp", "-ac", "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()  # blocks until the server listens
    if not number:
        xvfb.kill()
        xvfb.wait()
        sys.exit("startup.py: Xvfb did not start")
    XVFB = xvfb
    return xvfb, ":" + number


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def probe(probe_path, command, env, idle, options=()):
    """One run through the probe; its key=value figures."""
    result = subprocess.run([str(probe_path), "--private-tmp", "--idle", str(idle), *options,
                             "--", *map(str, command)],
                            env=env, capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        server = "" if XVFB is None or XVFB.poll() is None else " (the X server has ended)"
        sys.exit(f"startup.py: {shlex.join(map(str, command))}: {result.stderr.strip()}{server}")
    values = {}
    for pair in result.stdout.split():
        key, _, value = pair.partition("=")
        values[key] = float(value)
    return values


def shared_objects(smaps):
    """The paths of the shared objects mapped, from a copy of /proc/PID/smaps."""
    paths = set()
    for line in Path(smaps).read_text().splitlines():
        fields = line.split(maxsplit=5)
        if len(fields) == 6 and fields[5].startswith("/"):
            name = fields[5].rsplit("/", 1)[1]
            if name.endswith(".so") or ".so." in name:
                paths.add(fields[5])
    return paths


def instructions(probe_path, command, env, scratch):
    """Instructions of one whole run to the idle window, counted by callgrind."""
    out = Path(scratch) / "callgrind.out"
    probe(probe_path, ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + str(out),
                       *command], env, 2, ["--timeout", "120", "--idle-cpu-ms", "50"])
    summary = re.search(r"^summary:\s+(\d+)", out.read_text(), re.MULTILINE)
    out.unlink()
    return int(summary.group(1))


def micro(binary, names, env, repetitions):
    """Medians over the repetitions of the named micro-benchmarks, in µs."""
    pattern = "^(" + "|".join(re.escape(name) for name in names) + ")(/manual_time)?$"
    result = subprocess.run(
        [str(ROOT / "tests" / "private-tmp.sh"), str(binary), "--benchmark_filter=" + pattern,
         f"--benchmark_repetitions={repetitions}", "--benchmark_report_aggregates_only=true",
         "--benchmark_format=json"],
        env=env, capture_output=True, text=True, timeout=600, check=True)
    medians = {}
    for entry in json.loads(result.stdout)["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[entry["time_unit"]]
            medians[entry["run_name"].removesuffix("/manual_time")] = entry["real_time"] * scale
    return medians


def micro_names(binary, env):
    listing = subprocess.run([str(binary), "--benchmark_list_tests=true"], env=env,
                             capture_output=True, text=True, check=True).stdout.split()
    return {name.removesuffix("/manual_time") for name in listing}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build-bench"),
                        help="this tree's build, configured with -DVENTROBIK_BENCH=ON")
    choice = parser.add_mutually_exclusive_group()
    choice.add_argument("--against", help="git revision to build and set against "
                                          "(default: the newest tag, else HEAD^)")
    choice.add_argument("--other", help="an already built program to set against, with its "
                                        "arguments if any, as one shell-quoted string")
    parser.add_argument("--runs", type=int, default=31, help="pairs of runs")
    parser.add_argument("--warmup", type=int, default=1, help="uncounted runs of each first")
    parser.add_argument("--idle", type=float, default=1.0, help="seconds idle before reading memory")
    parser.add_argument("--callgrind", type=int, default=1,
                        help="runs of each under callgrind (0: none)")
    parser.add_argument("--micro", type=int, default=0, metavar="ROUNDS",
                        help="rounds of the common micro-benchmarks, taken in turn (0: none)")
    parser.add_argument("--json", help="also write the samples and summaries to this file")
    args = parser.parse_args()

    build = Path(args.build)
    probe_path = build / "bench" / "startup_probe"
    ours = {"program": build / "ventrobik", "micro": build / "bench" / "micro"}
    for path in [probe_path, *ours.values()]:
        if not path.exists():
            sys.exit(f"startup.py: {path} is missing; build the 'benchmarks' target first")
    if args.other:
        other_label, other = "given", {"command": shlex.split(args.other)}
        if not other["command"]:
            sys.exit("startup.py: --other names no program")
        if args.micro:
            sys.exit("startup.py: --micro needs a revision (--against), not --other")
    else:
        revision, why = (args.against, "given") if args.against else default_revision()
        other_label = f"{revision} ({git('rev-parse', '--short', revision)}, {why})"
        targets = ["ventrobik"] + (["micro"] if args.micro else [])
        binary = build_revision(build, revision, targets)
        other = {"command": [binary / "ventrobik"], "micro": binary / "bench" / "micro"}
    programs = {"this tree": [ours["program"]], "other": other["command"]}
    print(f"this tree: {ours['program']}\n"
          f"other:     {shlex.join(map(str, other['command']))}, {other_label}")

    xvfb, display = start_xvfb()
    samples = {name: {key: [] for key, _, _ in METRICS} for name in programs}
    mapped, counted, timed = {}, {name: [] for name in programs}, {}
    try:
        env = dict(os.environ, DISPLAY=display)
        env.pop("XAUTHORITY", None)
        # Outside /tmp, which every run gets a private one of.
        with tempfile.TemporaryDirectory(dir=build.resolve()) as scratch:
            for name, command in programs.items():
                for _ in range(args.warmup):
                    probe(probe_path, command, env, args.idle)
            smaps = Path(scratch) / "smaps"
            for run in range(args.runs):
                # The mappings come from the last pair: the first start on the new
                # server (GTK 3's probe of GLX) maps libraries that later ones do not.
                last = ["--smaps", smaps] if run == args.runs - 1 else []
                # Whichever runs first in a pair gains or loses the same in every other pair.
                for name in (programs if run % 2 == 0 else reversed(list(programs))):
                    values = probe(probe_path, programs[name], env, args.idle, last)
                    if last:
                        mapped[name] = shared_objects(smaps)
                    for key, _, _ in METRICS:
                        samples[name][key].append(values[key])
                print(f"\rrun {run + 1}/{args.runs}", end="", file=sys.stderr, flush=True)
            print(file=sys.stderr)
            for _ in range(args.callgrind):
                for name, command in programs.items():
                    counted[name].append(instructions(probe_path, command, env, scratch))
        if args.micro:
            names = sorted(micro_names(ours["micro"], env) & micro_names(other["micro"], env))
            rounds = {name: [] for name in programs}
            for _ in range(args.micro):
                for name, binary in [("this tree", ours["micro"]), ("other", other["micro"])]:
                    rounds[name].append(micro(binary, names, env, 5))
            timed = {name: {bench: statistics.median(r[bench] for r in rounds[name])
                            for bench in names} for name in programs}
    finally:
        stop(xvfb)

    report(args, programs, samples, mapped, counted, timed)


def report(args, programs, samples, mapped, counted, timed):
    ours, other = programs
    results = {name: {key: {"median": statistics.median(values), "min": min(values),
                            "max": max(values)} for key, values in metrics.items()}
               for name, metrics in samples.items()}
    print(f"\nStart-up, {args.runs} pairs of runs, each with a private /tmp")
    print(f"{'':22}{'this tree':>27}{'other':>27}{'ratio':>8}{'paired':>8}{'paired':>10}")
    print(f"{'':22}{'median     min     max':>27}{'median     min     max':>27}"
          f"{'(med)':>8}{'ratio':>8}{'diff':>10}")
    paired = {}
    for key, label, unit in METRICS:
        cells = []
        digits = 2 if unit == "ms" else 0
        for name in programs:
            s = results[name][key]
            cells.append(f"{s['median']:9.{digits}f}{s['min']:9.{digits}f}{s['max']:9.{digits}f}")
        ratio = results[ours][key]["median"] / results[other][key]["median"]
        # Each run of this tree against the other's run beside it.
        pairs = list(zip(samples[ours][key], samples[other][key]))
        paired[key] = {"ratio": statistics.median(a / b for a, b in pairs),
                       "diff": statistics.median(a - b for a, b in pairs)}
        print(f"{label + ' (' + unit + ')':22}{cells[0]:>27}{cells[1]:>27}{ratio:8.3f}"
              f"{paired[key]['ratio']:8.3f}{paired[key]['diff']:10.{digits}f}")
    print("ratio: this tree's median / the other's; paired: median over the pairs of "
          "(this tree's run / or - the other's run beside it)")
    if mapped:
        for name, rest in [(ours, other), (other, ours)]:
            only = sorted(Path(path).name for path in mapped[name] - mapped[rest])
            print(f"shared objects only {name} maps: {', '.join(only) or 'none'}")
    if args.callgrind:
        figures = {name: statistics.median(counts) for name, counts in counted.items()}
        spread = ", ".join(f"{name} {min(c) / 1e6:.2f} to {max(c) / 1e6:.2f} M"
                           for name, c in counted.items())
        print(f"\nInstructions to the idle window (callgrind, median of {args.callgrind}): "
              f"this tree {figures[ours] / 1e6:.2f} M, other {figures[other] / 1e6:.2f} M, "
              f"ratio {figures[ours] / figures[other]:.4f}"
              + (f" ({spread})" if args.callgrind > 1 else ""))
    if timed:
        print(f"\nMicro-benchmarks both builds have (µs, median over {args.micro} rounds "
              "of the medians of 5 repetitions)")
        print(f"{'':24}{'this tree':>12}{'other':>12}{'ratio':>8}")
        for bench in timed[ours]:
            a, b = timed[ours][bench], timed[other][bench]
            print(f"{bench:24}{a:12.2f}{b:12.2f}{a / b:8.3f}")
    if args.json:
        Path(args.json).write_text(json.dumps(
            {"runs": args.runs, "samples": samples, "summary": results, "paired": paired,
             "instructions": counted, "micro_us": timed}, indent=2))


if __name__ == "__main__":
    main()
