"""The base of every end-to-end test (E2ETestCase): a work folder outside /tmp,
a private /tmp, starting the program, a PATH of chosen programs and stand-ins,
what the stand-ins recorded, and ending every process that the test started."""

import os
import shutil
import tempfile
import time
import unittest
import warnings

from harness_atspi import setup_accessibility
from harness_common import read_text, tool, wait_equal, wait_until
from harness_processes import TOOLKIT_HELPERS, children, cmdline, kill_and_reap
from harness_program import Program
from harness_settings import DEADLINE, STANDINS
from harness_texts import ERROR_TAIL, SCRIPT_NAME
from harness_tmp import PrivateTmp
from harness_x11 import xserver


class E2ETestCase(unittest.TestCase):
    """Gives each test a work folder outside /tmp, a private /tmp, and ends
    every process the test started."""

    ns_options = ""

    def setUp(self):
        # PyGObject's importer warns on every import under Python 3.11.
        warnings.filterwarnings("ignore", category=ImportWarning)
        if not os.environ.get("DISPLAY"):
            self.fail("DISPLAY is not set: run the tests under tests/with-display.sh")
        xserver()
        setup_accessibility()
        self.workdir = tempfile.mkdtemp(prefix="ventrobik-e2e-", dir="/var/tmp")
        os.chmod(self.workdir, 0o755)
        self.addCleanup(shutil.rmtree, self.workdir, True)
        self.record = self.folder("record")
        self.ns = self.private_tmp(self.ns_options)
        self.extra_pids = []
        self.addCleanup(self._end_extra_processes)

    def private_tmp(self, options=""):
        """A fresh private /tmp; options for its tmpfs, such as "size=64k" or "ro"."""
        ns = PrivateTmp(options)
        self.addCleanup(ns.close)
        return ns

    def folder(self, name):
        path = os.path.join(self.workdir, name)
        os.makedirs(path, exist_ok=True)
        os.chmod(path, 0o777)
        return path

    def start(self, ns=None, args=(), path=None, env=None, drop_env=(), uid=None,
              preexec_fn=None):
        """Starts the program with the record folder in its environment (the
        stand-ins write there) and, if given, its own PATH; as another user
        and with a prepared process state if asked (see PrivateTmp.popen)."""
        changes = {"VENTROBIK_E2E_RECORD": self.record}
        if path is not None:
            changes["PATH"] = path
        changes.update(env or {})
        program = Program(ns or self.ns, self.workdir, args, changes, drop_env, uid, preexec_fn)
        self.addCleanup(program.kill)
        return program

    def started_window(self, **kwargs):
        program = self.start(**kwargs)
        program.wait_main_window()
        return program

    def path_with(self, *names, first=()):
        """A PATH of one fresh folder holding links to the named system
        programs and copies of the named stand-ins (`first`), and the
        toolkit's own helper where the machine has it: the image loaders of
        newer GDK pixbufs (glycin, Debian testing's) run in bubblewrap, found on
        PATH; without it GTK 3 ends the program at a message box's icon."""
        folder = tempfile.mkdtemp(prefix="bin-", dir=self.workdir)
        os.chmod(folder, 0o755)
        helpers = [name for name in TOOLKIT_HELPERS if name not in names and shutil.which(name)]
        for name in [*names, *helpers]:
            os.symlink(tool(name), os.path.join(folder, name))
        for name in first:
            shutil.copy(os.path.join(STANDINS, name), os.path.join(folder, name))
        return folder

    def records(self, prefix, suffix=""):
        """What the stand-ins recorded: {pid: [words]} from <prefix>.<pid><suffix>
        files of NUL-terminated words in the record folder."""
        result = {}
        for name in os.listdir(self.record):
            if name.startswith(prefix + ".") and name.endswith(suffix):
                pid = name[len(prefix) + 1:len(name) - len(suffix)]
                if pid.isdigit():
                    with open(os.path.join(self.record, name), "rb") as record:
                        words = record.read().split(b"\0")[:-1]
                    result[int(pid)] = [word.decode("utf-8", "surrogateescape") for word in words]
        return result

    def xterm_runs(self):
        """The stand-in xterm's runs: {pid: its arguments}."""
        return self.records("xterm", ".args")

    def standin_terminals(self, program):
        """The live stand-in terminals among the program's children (the
        process exists as soon as the program has started it)."""
        return [pid for pid in children(program.pid)
                if any(os.path.basename(word) == "xterm" for word in cmdline(pid)[:2])]

    def control_file(self, name):
        """Creates a file in the record folder that tells the stand-ins what to do."""
        open(os.path.join(self.record, name), "w").close()

    def xterm_output(self, pid):
        """The output of the script the stand-in xterm ran, once it has ended."""
        status = os.path.join(self.record, f"xterm.{pid}.status")
        wait_until(lambda: os.path.exists(status), "the stand-in terminal's script to end")
        return read_text(os.path.join(self.record, f"xterm.{pid}.out"))

    def forget_later(self, pid):
        """A process that may outlive the program; ended when the test ends."""
        self.extra_pids.append(pid)

    def _end_extra_processes(self):
        for pid in self.extra_pids:
            kill_and_reap(pid)

    def click_web_page_without_browser(self):
        """Starts the program, clicks the web-page button where no browser can
        be started, and checks the error dialog; returns the program, the
        dialog and the button's caption."""
        program = self.started_window()
        caption = program.web_caption()
        program.click(caption)
        dialog = program.dialog()
        self.assertEqual(dialog.title, "Ventrobik")
        self.assertEqual(dialog.kind, "Error")
        self.assertEqual(dialog.text, 'Executable not found: "/usr/bin/firefox".' + ERROR_TAIL)
        self.assertEqual(sorted(dialog.buttons), ["Abort", "OK"])
        return program, dialog, caption

    # -------- checks

    def assertScript(self, expected, ns=None):
        ns = ns or self.ns
        wait_equal(ns.read, expected, f"/tmp/{SCRIPT_NAME}")

    def assertNoMainWindow(self, program):
        self.assertEqual(program.main_windows(), [], "the main window appeared")

    def assertExitsZero(self, program, watch_no_main_window=False):
        end = time.monotonic() + DEADLINE
        while program.running() and time.monotonic() < end:
            if watch_no_main_window:
                self.assertNoMainWindow(program)
            time.sleep(0.02)
        self.assertEqual(program.exit_status(), 0, program.stderr())
