"""Processes seen through /proc: whether one is alive, its state, parent,
command line and children, and ending one by its pid. main() makes the test
process a child subreaper (set_child_subreaper), so that processes which
outlive the program (an xterm, a browser) become its children and are reaped
here."""

import ctypes
import os
import signal
import time


# Programs that the toolkit itself starts from PATH (see E2ETestCase.path_with).
TOOLKIT_HELPERS = ["bwrap"]


def set_child_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_CHILD_SUBREAPER = 36
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def alive(pid):
    """True while the process exists and is not a zombie."""
    state = process_state(pid)
    return state is not None and state not in ("Z", "X")


def process_state(pid):
    """The state letter from /proc/<pid>/stat, or None when there is no such process."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat_file:
            data = stat_file.read().decode("utf-8", "replace")
    except (FileNotFoundError, ProcessLookupError):
        return None
    return data[data.rindex(")") + 2:].split()[0]


def parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat_file:
            data = stat_file.read().decode("utf-8", "replace")
    except FileNotFoundError:
        return None
    return int(data[data.rindex(")") + 2:].split()[1])


def cmdline(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as cmd_file:
        data = cmd_file.read()
    return [part.decode("utf-8", "surrogateescape") for part in data.split(b"\0")[:-1]]


def children(pid):
    """Pids of the live processes whose parent is pid."""
    result = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and parent_of(int(entry)) == pid and alive(int(entry)):
            result.append(int(entry))
    return sorted(result)


def started_children(pid):
    """The program's children that it started itself: not the toolkit's
    helpers (GTK 3's image loaders in bubblewrap, which stay for the next
    image)."""
    return [child for child in children(pid)
            if os.path.basename((cmdline(child) or [""])[0]) not in TOOLKIT_HELPERS]


def kill_and_reap(pid):
    """Ends a process we started (directly or in our namespace) by its pid and
    reaps it when it is our child (we are a subreaper)."""
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        return
    end = time.monotonic() + 5
    while time.monotonic() < end:
        try:
            done, _ = os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:  # not our child: its parent reaps it
            done = pid if not alive(pid) else 0
        if done == pid:
            return
        time.sleep(0.01)
