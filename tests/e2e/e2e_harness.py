"""Shared harness of the end-to-end tests: the real ventrobik binary under the
test command's X display (tests/with-display.sh), driven like a person would
drive it and read like a screen reader would read it.

How the pieces fit together
---------------------------
* Private /tmp: the script file path /tmp/Ventrobik.sh is fixed, so every run
  gets a mount namespace of its own with a fresh tmpfs on /tmp. A small holder
  process (`unshare -m`, as non-root `unshare -rm`) keeps that namespace alive
  for the whole test; the program and helper commands join it with `nsenter`
  (which execs, so the pid we get is the program's own pid). The test reads and
  plants files through /proc/<holder>/root/tmp/..., which shows the namespace's
  view of the file system, also after the program has ended. Faults are made
  there too: tmpfs options (size=64k for a full disk, ro), planted files, a
  PATH of chosen programs and stand-ins (tests/e2e/standins), and a browser
  at /usr/bin/firefox: /usr/bin is overlaid (overlayfs, read-only, lower dirs
  "<folder with firefox>:/usr/bin"), because a bind mount needs an existing
  file to mount over; a whiteout (character device 0/0) in such a folder
  hides a firefox the machine may have.
* As non-root, the namespace belongs to a user namespace where we are root;
  the program itself runs in a nested user namespace under our own uid again,
  because D-Bus authenticates a client by the uid it claims (see PrivateTmp).
  Giving a file to another user needs real root; those cases are skipped.
* X11: Xlib prefers the abstract socket @/tmp/.X11-unix/X<n>, which belongs to
  the network namespace, not to the file system, so the program (and xterm)
  still reach the display inside the namespace.
* D-Bus: the session bus of dbus-run-session listens on a path below /tmp
  (unix:path=/tmp/dbus-...), which the private /tmp hides. The program does not
  need the session bus, though: the accessibility bridge reads the address of
  the accessibility bus from AT_SPI_BUS_ADDRESS first. The harness asks the
  session bus (org.a11y.Bus.GetAddress, which D-Bus-activates
  at-spi-bus-launcher) once, checks that the answer lies outside /tmp
  ($XDG_RUNTIME_DIR/at-spi/... or ~/.cache/at-spi/...), and hands it to the
  program with NO_AT_BRIDGE removed, under GTK 2 together with
  GTK_MODULES=gail:atk-bridge (GTK 3 has its accessibility built in and loads
  the bridge itself). It also sets org.a11y.Status.IsEnabled, as a screen
  reader would; the GTK 2 bridge does not need that, but it costs nothing.
* Toolkit: the program links GTK 2 or GTK 3, and the harness asks the binary
  which (ldd), as the program itself has no option for it (TOOLKIT).
* AT-SPI caches names, states and children and updates them from events. The
  harness clears the program's cache before each look-up, so every name,
  state and text is read from the program at that moment. (Cache mask NONE
  would do the same, but with it libatspi 2.46 hangs in GetChildAtIndex.)
* The bridge in the program opens a socket for direct connections in
  $XDG_RUNTIME_DIR (else ~/.cache); the harness points XDG_RUNTIME_DIR at the
  test's work folder, so that killed runs leave nothing behind.
* Input: real pointer clicks with xdotool (XTEST) in the middle of a control's
  on-screen extents as AT-SPI reports them; keys go to a window that was given
  the input focus with `xdotool windowfocus` (there is no window manager).
  Characters missing from the keyboard map (ü, ß) get spare key codes for
  the time of the typing (see X.map_characters).
* Closing a window: there is no window manager, so the harness sends the
  WM_DELETE_WINDOW client message itself (python3-xlib).
* Sanitizer builds: the bridge leaks a little (tests/e2e/lsan-accessibility.supp);
  the program gets those suppressions and whole malloc stacks to match them.
* Processes: the test process is a child subreaper, so processes that outlive
  the program (an xterm, a browser) become its children and can be reaped.
  Every process in a test's namespace is killed by pid when the test ends.

Where the code is
-----------------
This module is the one the tests import (`import e2e_harness as h`); it holds
main() and gives every name of the harness as its own (h.wait_until,
h.E2ETestCase, h.PROGRAM, ...). The code lives in modules of its own, each
importing only those above it in this list:
* harness_texts.py: what the program shows and writes, byte for byte.
* harness_settings.py: this folder's paths, the deadline, and what main() sets
  from the command line (PROGRAM, BROWSER_STANDIN, WIDGET_PROBE, TOOLKIT).
* harness_processes.py: processes seen through /proc; ending one by its pid.
* harness_atspi.py: the accessibility bus and look-ups on its nodes.
* harness_common.py: tool(), wait_until() and wait_equal(), reading and writing
  a file.
* harness_x11.py: windows, pixels and the keyboard map through python3-xlib;
  clicks and keys through xdotool.
* harness_tmp.py: the private /tmp (PrivateTmp) and what the program left there.
* harness_program.py: one run of the program, its main window and its message
  dialogs.
* harness_case.py: the base of every test (E2ETestCase).
"""

import os
import subprocess
import sys
import unittest

import harness_atspi as atspi
import harness_settings as settings
from harness_atspi import (centre, descendants, extents, has_state, is_status_line, pump,
                           setup_accessibility, text_of)
from harness_case import E2ETestCase
from harness_common import ProgramEnded, read_text, tool, wait_equal, wait_until, write
from harness_processes import (TOOLKIT_HELPERS, alive, children, cmdline, kill_and_reap,
                               parent_of, process_state, set_child_subreaper, started_children)
from harness_program import Dialog, Program, gtk_modules
from harness_settings import DEADLINE, HERE, STANDINS
from harness_texts import (CANNOT_CREATE, END_LINE, ERROR_TAIL, SCRIPT_NAME, SKELETON,
                           STARTED_STATUS, STARTUP_STATUS, STOPPED_STATUS, TERMINAL_ARGS, TITLE,
                           WEB_CAPTION_PREFIX, expected_script)
from harness_tmp import PrivateTmp, snapshot, wait_script_mode
from harness_x11 import Image, Window, X, click_at, press_keys, xdotool, xserver

# Every name of the harness that the tests may use (and the live ones below).
__all__ = [
    "CANNOT_CREATE", "DEADLINE", "Dialog", "E2ETestCase", "END_LINE", "ERROR_TAIL", "HERE",
    "Image", "PrivateTmp", "Program", "ProgramEnded", "SCRIPT_NAME", "SKELETON", "SKIPPED",
    "STANDINS", "STARTED_STATUS", "STARTUP_STATUS", "STOPPED_STATUS", "TERMINAL_ARGS", "TITLE",
    "TOOLKIT_HELPERS", "TOOLKIT_LIBRARIES", "WEB_CAPTION_PREFIX", "Window", "X", "alive",
    "centre", "children", "click_at", "cmdline", "descendants", "expected_script", "extents",
    "gtk_modules", "has_state", "is_status_line", "kill_and_reap", "main", "parent_of",
    "press_keys", "process_state", "pump", "read_text", "setup_accessibility", "snapshot",
    "started_children", "text_of", "tool", "toolkit_of", "wait_equal", "wait_script_mode",
    "wait_until", "write", "xdotool", "xserver"]

# Names whose value changes while the tests run: main() sets the settings from
# the command line, setup_accessibility() imports the bindings at the first
# test. They have one home each and are looked up there at every use
# (__getattr__ below), so h.PROGRAM is always the value main() set, never a
# copy taken when this module was imported.
_LIVE = {"PROGRAM": settings, "BROWSER_STANDIN": settings, "WIDGET_PROBE": settings,
         "TOOLKIT": settings, "Atspi": atspi, "GLib": atspi}


def __getattr__(name):
    if name in _LIVE:
        return getattr(_LIVE[name], name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


# The exit status of a test file whose every test was skipped.
SKIPPED = 77

# The toolkit's library in a program's dynamic dependencies, by GTK version.
TOOLKIT_LIBRARIES = {2: "libgtk-x11-2.0.so.", 3: "libgtk-3.so."}


def toolkit_of(program):
    """The GTK major version that a program links, read from its dynamic
    dependencies; exactly one of them, or the tests cannot say what they test."""
    listing = subprocess.run(["ldd", program], capture_output=True, text=True, check=False)
    found = [version for version, library in TOOLKIT_LIBRARIES.items()
             if library in listing.stdout]
    if len(found) != 1:
        sys.exit(f"{program} links {'both GTK 2 and GTK 3' if found else 'no GTK'}: "
                 f"ldd says\n{listing.stdout}{listing.stderr}")
    return found[0]


def main():
    """Runs the tests of the calling script: --program PATH [--browser PATH] [--probe PATH]."""
    args = sys.argv[1:]
    rest = [sys.argv[0]]
    while args:
        arg = args.pop(0)
        if arg == "--program":
            settings.PROGRAM = os.path.abspath(args.pop(0))
        elif arg == "--browser":
            settings.BROWSER_STANDIN = os.path.abspath(args.pop(0))
        elif arg == "--probe":
            settings.WIDGET_PROBE = os.path.abspath(args.pop(0))
        else:
            rest.append(arg)
    settings.PROGRAM = settings.PROGRAM or os.environ.get("VENTROBIK")
    if not settings.PROGRAM or not os.access(settings.PROGRAM, os.X_OK):
        sys.exit(f"usage: {sys.argv[0]} --program PATH-OF-VENTROBIK [--browser PATH] "
                 "[--probe PATH]")
    settings.TOOLKIT = toolkit_of(settings.PROGRAM)
    print(f"the program under test: {settings.PROGRAM}, GTK {settings.TOOLKIT}", flush=True)
    set_child_subreaper()
    result = unittest.main(argv=rest, verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    # Every test of the file skipped (a newer Orca, say): the status that
    # ctest (SKIP_RETURN_CODE) and the package's tests report as skipped, so
    # that a skip is never counted as a pass.
    if result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(SKIPPED)
    sys.exit(0)
