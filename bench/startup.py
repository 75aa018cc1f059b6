#!/usr/bin/env python3
"""Start-up benchmark: the program against the baseline window (bench/baseline.cpp).

Starts one Xvfb of its own (the X server picks a free display number and reports
it on a pipe), then runs the program and the baseline in pairs, each pair in the
other order than the one before (A B, B A, A B, ...), through
bench/startup_probe, which times exec -> MapNotify of the top-level window and
reads PSS/RSS from /proc/PID/smaps_rollup once the process has been idle for a
second, then ends it. Every run gets a private /tmp (as
tests/private-tmp.sh makes it). Prints medians, minimum, maximum, the ratios
program/baseline of the medians and the medians of the paired runs, and the
shared objects that only one of the two programs maps.

  python3 bench/startup.py [--build build-bench] [--runs 20]
  python3 bench/startup.py --program /usr/bin/ventrobik --baseline build-bench/ventrobik

Not part of the tests: it passes or fails nothing, it only reports.
"""

import argparse
import json
import os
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
    ("pss_kb", "PSS idle", "KiB"),
    ("private_dirty_kb", "private dirty", "KiB"),
    ("shared_objects", "shared objects", "files"),
]


def start_xvfb():
    """Starts Xvfb on a display number it picks itself; returns (process, display)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
         "-nolisten", "tcp", "-ac"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()  # blocks until the server listens
    if not number:
        xvfb.kill()
        xvfb.wait()
        sys.exit("startup.py: Xvfb did not start")
    return xvfb, ":" + number


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def probe(probe_path, program, env, args, smaps=None):
    command = [str(probe_path), "--idle", str(args.idle)]
    if smaps:
        command += ["--smaps", str(smaps)]
    if args.wrap_script:
        command += ["--", str(ROOT / "tests" / "private-tmp.sh"), str(program)]
    else:
        command += ["--private-tmp", "--", str(program)]
    result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        sys.exit(f"startup.py: {program.name}: {result.stderr.strip()}")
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


def summary(samples):
    return {"median": statistics.median(samples), "min": min(samples), "max": max(samples)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build-bench"),
                        help="build directory configured with -DVENTROBIK_BENCH=ON")
    parser.add_argument("--program", help="program to measure (default: BUILD/ventrobik)")
    parser.add_argument("--baseline",
                        help="program to set it against (default: BUILD/bench/baseline)")
    parser.add_argument("--runs", type=int, default=20, help="runs of each program")
    parser.add_argument("--warmup", type=int, default=1, help="uncounted runs of each first")
    parser.add_argument("--idle", type=float, default=1.0, help="seconds idle before reading memory")
    parser.add_argument("--wrap-script", action="store_true",
                        help="use tests/private-tmp.sh as the wrapper (its start-up then counts)")
    parser.add_argument("--json", help="also write the samples and summaries to this file")
    args = parser.parse_args()

    build = Path(args.build)
    programs = {"program": Path(args.program or build / "ventrobik"),
                "baseline": Path(args.baseline or build / "bench" / "baseline")}
    probe_path = build / "bench" / "startup_probe"
    for path in [probe_path, *programs.values()]:
        if not path.exists():
            sys.exit(f"startup.py: {path} is missing; build the 'benchmarks' target first")

    xvfb, display = start_xvfb()
    samples = {name: {key: [] for key, _, _ in METRICS} for name in programs}
    mapped = {}
    try:
        env = dict(os.environ, DISPLAY=display)
        env.pop("XAUTHORITY", None)
        with tempfile.TemporaryDirectory() as scratch:
            for name, program in programs.items():  # the warm-up runs keep their mappings
                smaps = Path(scratch) / name
                for _ in range(args.warmup):
                    probe(probe_path, program, env, args, smaps)
                if args.warmup:
                    mapped[name] = shared_objects(smaps)
        for run in range(args.runs):
            # Whichever runs first in a pair gains or loses the same in every other pair.
            order = list(programs.items())
            if run % 2:
                order.reverse()
            for name, program in order:
                values = probe(probe_path, program, env, args)
                for key, _, _ in METRICS:
                    samples[name][key].append(values[key])
            print(f"\rrun {run + 1}/{args.runs}", end="", file=sys.stderr, flush=True)
        print(file=sys.stderr)
    finally:
        stop(xvfb)

    results = {name: {key: summary(values) for key, values in metrics.items()}
               for name, metrics in samples.items()}
    print(f"Start-up, {args.runs} runs each, in pairs, display {display}, "
          f"private /tmp {'via tests/private-tmp.sh' if args.wrap_script else 'set up by the probe'}")
    for name, program in programs.items():
        print(f"{name}: {program}")
    print(f"{'':22}{'program':>27}{'baseline':>27}{'ratio':>8}{'paired':>8}{'paired':>10}")
    print(f"{'':22}{'median     min     max':>27}{'median     min     max':>27}"
          f"{'(med)':>8}{'ratio':>8}{'diff':>10}")
    ratios = {}
    paired = {}
    paired_ratios = {}
    for key, label, unit in METRICS:
        cells = []
        digits = 2 if unit == "ms" else 0
        for name in programs:
            s = results[name][key]
            cells.append(f"{s['median']:9.{digits}f}{s['min']:9.{digits}f}{s['max']:9.{digits}f}")
        ratios[key] = results["program"][key]["median"] / results["baseline"][key]["median"]
        # Each program run against the baseline run beside it.
        pairs = list(zip(samples["program"][key], samples["baseline"][key]))
        paired[key] = statistics.median(a - b for a, b in pairs)
        paired_ratios[key] = statistics.median(a / b for a, b in pairs)
        print(f"{label + ' (' + unit + ')':22}{cells[0]:>27}{cells[1]:>27}{ratios[key]:8.3f}"
              f"{paired_ratios[key]:8.3f}{paired[key]:10.{digits}f}")
    print("ratio: program median / baseline median; paired: median over the pairs of "
          "(program run / or - the baseline run beside it)")
    if mapped:
        for name, other in [("program", "baseline"), ("baseline", "program")]:
            only = sorted(Path(path).name for path in mapped[name] - mapped[other])
            print(f"shared objects only the {name} maps: {', '.join(only) or 'none'}")
    if args.json:
        Path(args.json).write_text(json.dumps(
            {"runs": args.runs, "samples": samples, "summary": results, "ratios": ratios,
             "paired_diff": paired, "paired_ratio": paired_ratios},
            indent=2))


if __name__ == "__main__":
    main()
