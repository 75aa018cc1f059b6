"""Faults around the program, each in a private /tmp: the ways out of it while
a terminal runs, the signal state that started commands get, the signals that
end it, a script file its owner may not write, and a directory where a
program is expected."""

import os
import re
import signal
import subprocess

import e2e_harness as h

START_COMMAND = "sudo fwupdmgr refresh"  # the command field's text at start-up
NOBODY = 65534

# Where Start sits in the main window: the panel at 16, 0 and the button at
# 80, 288 in it, 112 x 25 (the stored layout); for runs that cannot use AT-SPI.
START_BUTTON_CENTRE = (16 + 80 + 56, 288 + 12)


def lowest_free_descriptor(pid):
    used = {int(name) for name in os.listdir(f"/proc/{pid}/fd")}
    fd = 0
    while fd in used:
        fd += 1
    return fd


def signal_bits(numbers):
    return sum(1 << (number - 1) for number in numbers)


def start_state(ignored, blocked):
    """A preexec_fn that gives the program exactly these ignored and blocked
    signals to start with, and the default action for all others."""

    def prepare():
        for number in range(1, signal.NSIG):
            if number in (signal.SIGKILL, signal.SIGSTOP):
                continue
            try:
                signal.signal(number, signal.SIG_IGN if number in ignored else signal.SIG_DFL)
            except (OSError, ValueError):
                pass  # the numbers the C library keeps for itself
        signal.pthread_sigmask(signal.SIG_SETMASK, blocked)

    return prepare


class WaysOut(h.E2ETestCase):
    """However the program ends while a terminal of its own is open, it ends at
    once with its exit status, adds nothing to what the toolkit reports,
    leaves the terminal running and the script whole, and leaves no temp file."""

    def setUp(self):
        super().setUp()
        self.control_file("hold")

    def close_window(self, program, ns):
        program.close_main_window()

    def abort_in_the_error_dialog(self, program, ns):
        ns.hide_browser(self.workdir)
        program.click(program.web_caption())
        program.dialog().press("Abort")

    def leave_no_descriptor(self, program):
        with open(f"/proc/{program.pid}/maps", encoding="utf-8") as maps:
            if "libubsan" in maps.read():
                # Its check of dynamic types tests memory through a pipe of its own.
                self.skipTest("the sanitizers' runtime cannot work without descriptors")
        limit = lowest_free_descriptor(program.pid)
        subprocess.run([h.tool("prlimit"), "--pid", str(program.pid), f"--nofile={limit}:"],
                       check=True, timeout=h.DEADLINE)

    def start_with_no_descriptor_left(self, program, ns):
        self.leave_no_descriptor(program)
        program.click("Start Befehl")
        dialog = program.dialog()
        self.assertEqual(dialog.text, h.CANNOT_CREATE)
        dialog.press("OK")

    def web_page_with_no_descriptor_left(self, program, ns):
        ns.put_browser(self.workdir, h.BROWSER_STANDIN)
        self.leave_no_descriptor(program)
        caption = program.web_caption()
        program.click(caption)
        h.wait_until(lambda: self.records("browser"), "the browser")
        self.assertEqual(program.field_text(), caption)
        program.close_main_window()

    def destroy_window_from_another_client(self, program, ns):
        (window,) = program.main_windows()
        h.xserver().destroy(window.id)

    def kill_the_x_connection(self, program, ns):
        (window,) = program.main_windows()
        h.xdotool("windowkill", window.id)

    def test_every_way_out_ends_cleanly(self):
        # The toolkit's own reports, the only lines allowed on standard error.
        program_name = re.escape(os.path.basename(h.PROGRAM))
        destroyed = (rf"\({program_name}:\d+\): Gdk-WARNING \*\*: [\d:.]+: "
                     r"GdkWindow 0x[0-9a-f]+ unexpectedly destroyed")
        lost = (rf"{program_name}: Fatal IO error \d+ \(.*\) on X server .*"
                rf"|The application '{program_name}' lost its connection to the display .*"
                r"|most likely the X server was shut down or you killed/destroyed|the application\.")
        cases = [("window closed", self.close_window, 0, None),
                 ("Abort in the error dialog", self.abort_in_the_error_dialog, 0, None),
                 # The message box, then exit 0; no machinery that needs a
                 # descriptor may start on the way out.
                 ("the script cannot be created at Start: no descriptor left",
                  self.start_with_no_descriptor_left, 0, None),
                 # The browser starts and the window goes on working.
                 ("web page opened with no descriptor left, then the window closed",
                  self.web_page_with_no_descriptor_left, 0, None),
                 # Like closing it: exit 0, no widget touched after its end.
                 ("main window destroyed by another X client",
                  self.destroy_window_from_another_client, 0, destroyed),
                 # The toolkit reports it and ends the program with its own status.
                 ("X connection lost", self.kill_the_x_connection, 1, lost)]
        for name, way_out, status, allowed in cases:
            with self.subTest(name):
                ns = self.private_tmp()
                program = self.started_window(ns=ns, path=self.path_with("chmod", first=["xterm"]))
                program.click("Start Befehl")
                (terminal,) = h.wait_until(lambda: self.standin_terminals(program),
                                           "the stand-in terminal")
                self.forget_later(terminal)
                self.assertScript(h.expected_script(START_COMMAND), ns)

                way_out(program, ns)
                self.assertEqual(program.exit_status(), status, program.stderr())
                unexpected = [line for line in program.stderr().splitlines()
                              if line and not (allowed and re.fullmatch(allowed, line))]
                self.assertEqual(unexpected, [])
                self.assertTrue(h.alive(terminal), "the terminal was ended")
                self.assertEqual(ns.read(), h.expected_script(START_COMMAND))
                self.assertEqual(ns.listing(), [h.SCRIPT_NAME])


class SignalsAtStart(h.E2ETestCase):
    """Commands in the terminal get the signal state the program was started
    with, not what the toolkit set up since (it ignores SIGPIPE); the signals
    that end the program do so as they would without it."""

    COMMAND = "grep '^Sig[BI]' /proc/self/status; yes | head -1"

    def test_commands_get_the_ignored_and_blocked_signals_of_the_start(self):
        cases = [("plain start", set(), set()),
                 ("started like nohup, with a signal blocked", {signal.SIGHUP}, {signal.SIGUSR1})]
        self.control_file("run-script")
        for name, ignored, blocked in cases:
            with self.subTest(name):
                program = self.started_window(ns=self.private_tmp(),
                                              path=self.path_with("chmod", first=["xterm"]),
                                              preexec_fn=start_state(ignored, blocked))
                program.set_field(self.COMMAND)
                program.click("Start Befehl")
                (terminal,) = h.wait_until(lambda: self.standin_terminals(program),
                                           "the stand-in terminal")
                self.forget_later(terminal)
                # "yes" ends by SIGPIPE without a word once "head" has its line.
                self.assertEqual(self.xterm_output(terminal),
                                 "Start Skript Ventrobik.sh - Bitte haben Sie etwas Geduld!\n"
                                 f"Befehl: {self.COMMAND}\n\n"
                                 f"SigBlk:\t{signal_bits(blocked):016x}\n"
                                 f"SigIgn:\t{signal_bits(ignored):016x}\n"
                                 "y\n\n"
                                 "Ende Skript Ventrobik.sh - Danke für die Benutzung!\n")

    def test_ending_signals_end_the_program_unless_ignored_at_start(self):
        cases = [(signal.SIGTERM, set()), (signal.SIGINT, set()), (signal.SIGHUP, set()),
                 (signal.SIGHUP, {signal.SIGHUP})]
        for number, ignored in cases:
            name = f"{signal.Signals(number).name}{' ignored at start' if ignored else ''}"
            with self.subTest(name):
                ns = self.private_tmp()
                program = self.started_window(ns=ns, path=self.path_with("chmod", first=["xterm"]),
                                              preexec_fn=start_state(ignored, set()))
                # The script has been written once, so its guard is in place.
                self.assertScript(h.SKELETON, ns)
                os.kill(program.pid, number)
                if ignored:
                    program.sync()
                    program.check_running()
                    program.close_main_window()
                    self.assertExitsZero(program)
                else:
                    self.assertEqual(program.exit_status(), -number)
                self.assertEqual(ns.read(), h.SKELETON)
                self.assertEqual(ns.listing(), [h.SCRIPT_NAME])


class ScriptTheOwnerMayNotWrite(h.E2ETestCase):
    """An own /tmp/Ventrobik.sh whose mode forbids its owner to write it: the
    program may not open it, as with a plain open; it shows its message box,
    ends with status 0 after OK and leaves the file as it was, at start-up and
    at Start. Root may write any file, so root replaces it. As root the user
    is nobody (the program then runs without the accessibility bridge, and
    the test goes by X windows alone)."""

    MODES = (0o400, 0o500, 0o000)

    def user(self):
        return NOBODY if os.geteuid() == 0 else None

    def start_as_user(self, ns):
        program = self.start(ns=ns, path=self.path_with("chmod", first=["xterm"]),
                             uid=self.user(), env={"GTK_MODULES": "", "NO_AT_BRIDGE": "1"},
                             drop_env=("AT_SPI_BUS_ADDRESS",))
        return program

    def plant(self, ns, mode, owner=None):
        path = ns.path(h.SCRIPT_NAME)
        h.write(path, b"#!/bin/bash\necho the user's own\n")
        if owner is not None:
            os.chown(path, owner, owner)
        os.chmod(path, mode)

    def answer_the_message_box(self, program):
        def message_box():
            program.check_running()
            return [w for w in h.xserver().visible_windows(program.pid) if w.kind == "dialog"]

        (box,) = h.wait_until(message_box, "the message box")
        self.assertEqual(box.title, "")
        h.press_keys(box.id, "Return")
        self.assertExitsZero(program)

    def test_refused_at_start_up(self):
        for mode in self.MODES:
            with self.subTest(f"{mode:04o}"):
                ns = self.private_tmp()
                self.plant(ns, mode, self.user())
                before = h.snapshot(ns)
                program = self.start_as_user(ns)
                self.answer_the_message_box(program)
                self.assertNoMainWindow(program)
                self.assertEqual(h.snapshot(ns), before)

    def test_refused_at_start(self):
        for mode in self.MODES:
            with self.subTest(f"{mode:04o}"):
                ns = self.private_tmp()
                program = self.start_as_user(ns)
                (window,) = h.wait_until(program.main_windows, "the main window")
                h.wait_script_mode(ns, 0o700)
                os.chmod(ns.path(h.SCRIPT_NAME), mode)
                before = h.snapshot(ns)
                h.click_at(window.id, window.x + START_BUTTON_CENTRE[0],
                           window.y + START_BUTTON_CENTRE[1])
                self.answer_the_message_box(program)
                self.assertEqual(h.snapshot(ns), before)
                self.assertEqual(self.xterm_runs(), {})

    def test_root_replaces_it(self):
        if os.geteuid() != 0:
            self.skipTest("needs root")
        for mode in self.MODES:
            with self.subTest(f"{mode:04o}"):
                ns = self.private_tmp()
                self.plant(ns, mode)
                program = self.started_window(ns=ns, path=self.path_with("chmod"))
                self.assertScript(h.SKELETON, ns)
                h.wait_script_mode(ns, 0o700)
                program.close_main_window()
                self.assertExitsZero(program)


class DirectoryNamedLikeTheBrowser(h.E2ETestCase):
    """A directory at /usr/bin/firefox is no program: the web-page button
    reports it as missing instead of starting a child that cannot run."""

    def test_web_page_button_reports_it_missing(self):
        self.ns.put_browser_directory(self.workdir)
        program, dialog, _ = self.click_web_page_without_browser()
        self.assertEqual(h.started_children(program.pid), [])
        dialog.press("OK")
        h.wait_until(program.no_dialog, "the dialog to close")
        program.close_main_window()
        self.assertExitsZero(program)


if __name__ == "__main__":
    h.main()
