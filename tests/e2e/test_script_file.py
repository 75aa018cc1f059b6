"""The script file /tmp/Ventrobik.sh and its faults, each in a private /tmp:
paths the program must not take over, a full disk, the exact bytes Start
writes, and a rewrite while a terminal still runs the old script."""

import errno
import os

import e2e_harness as h


class PathsThatAreNotOurs(h.E2ETestCase):
    """Whatever is at /tmp/Ventrobik.sh other than a plain file of our own
    with one link (or a /tmp where nothing can be created): the program says
    so in a message box, ends with status 0 after OK, never shows its window,
    and leaves everything as it was."""

    def plant_directory(self, ns):
        os.mkdir(ns.path(h.SCRIPT_NAME))
        h.write(os.path.join(ns.path(h.SCRIPT_NAME), "inside"), b"keep me\n")

    def plant_symlink(self, ns):
        h.write(ns.path("ours"), b"our own file\n")
        os.symlink("/tmp/ours", ns.path(h.SCRIPT_NAME))

    def plant_hard_link(self, ns):
        h.write(ns.path("ours"), b"our own file\n")
        os.link(ns.path("ours"), ns.path(h.SCRIPT_NAME))

    def plant_other_users_file(self, ns):
        h.write(ns.path(h.SCRIPT_NAME), b"#!/bin/bash\necho somebody else's\n")
        os.chown(ns.path(h.SCRIPT_NAME), 65534, 65534)  # nobody

    def test_message_box_then_the_program_ends_without_touching_anything(self):
        cases = [("read-only /tmp", "ro", None, False),
                 ("directory", "", self.plant_directory, False),
                 ("symbolic link to a file of ours", "", self.plant_symlink, False),
                 ("hard link to a file of ours", "", self.plant_hard_link, False),
                 ("file of another user", "", self.plant_other_users_file, True)]
        for name, options, plant, needs_root in cases:
            with self.subTest(name):
                if needs_root and os.geteuid() != 0:
                    self.skipTest("giving a file to another user needs root")
                ns = self.private_tmp(options)
                if plant:
                    plant(ns)
                before = h.snapshot(ns)
                program = self.start(ns=ns)
                dialog = program.dialog()
                self.assertNoMainWindow(program)
                self.assertEqual(dialog.text, h.CANNOT_CREATE)
                self.assertEqual(dialog.kind, "Information")
                self.assertEqual(dialog.icons, ["Information"])
                self.assertEqual(dialog.title, "")
                self.assertEqual(dialog.buttons, ["OK"])
                dialog.press("OK")
                self.assertExitsZero(program, watch_no_main_window=True)
                self.assertEqual(h.snapshot(ns), before)


class FullDisk(h.E2ETestCase):
    """A /tmp that has room for the skeleton but not for the next script."""

    def fill(self, ns):
        chunk = b"\0" * 4096
        with open(ns.path("filler"), "wb", buffering=0) as filler:
            while True:
                try:
                    filler.write(chunk)
                except OSError as error:
                    self.assertEqual(error.errno, errno.ENOSPC)
                    break
        # The last few bytes: a page may be partly free.
        with open(ns.path("filler"), "ab", buffering=0) as filler:
            try:
                while filler.write(b"\0"):
                    pass
            except OSError as error:
                self.assertEqual(error.errno, errno.ENOSPC)

    def check_disk_full(self, command):
        ns = self.private_tmp("size=64k")
        # A terminal started by mistake would stay, so it is seen at once.
        self.control_file("run-script")
        program = self.start(ns=ns, path=self.path_with("chmod", first=["xterm"]))
        program.wait_main_window()
        h.wait_script_mode(ns, 0o700)
        self.fill(ns)
        program.set_field(command)
        program.click("Start Befehl")
        dialog = program.dialog()
        self.assertEqual(dialog.title, "Ventrobik")
        self.assertEqual(dialog.kind, "Error")
        self.assertEqual(dialog.text, "Disk Full." + h.ERROR_TAIL)
        dialog.press("OK")
        h.wait_until(program.no_dialog, "the dialog to close")

        self.assertFalse(program.enabled("Ende / Abbruch"))
        self.assertTrue(program.enabled("Start Befehl"))
        self.assertEqual(program.status(), h.STARTUP_STATUS)
        self.assertEqual(ns.read(), h.SKELETON)
        self.assertEqual(ns.listing(), [h.SCRIPT_NAME, "filler"])
        self.assertEqual(self.standin_terminals(program), [])
        self.assertEqual(self.xterm_runs(), {})

        os.unlink(ns.path("filler"))
        program.click("Start Befehl")
        self.assertScript(h.expected_script(command), ns)
        runs = h.wait_until(self.xterm_runs, "the stand-in terminal")
        self.assertEqual(list(runs.values()), [h.TERMINAL_ARGS])
        self.assertEqual(self.standin_terminals(program), list(runs))
        self.assertEqual(ns.listing(), [h.SCRIPT_NAME])
        h.wait_until(lambda: program.enabled("Ende / Abbruch"), "Stop enabled")
        self.assertEqual(program.status(), h.STARTED_STATUS)

    def test_disk_full_with_a_command_longer_than_the_write_buffer(self):
        self.check_disk_full("echo " + "x" * 6000)

    def test_disk_full_with_a_short_command(self):
        self.check_disk_full("echo short")


class ScriptBytes(h.E2ETestCase):
    """Start writes eight lines; line 4 prints the command literally."""

    COMMANDS = [
        ("both kinds of quotes", "echo \"double\" 'single' it's"),
        ("command substitution", "echo $(touch /tmp/pwned) && touch /tmp/pwned2; ls"),
        ("backticks and redirection", "echo `touch /tmp/pwned3` > /tmp/pwned4"),
        ("backslashes", "printf '%s\\n' a\\\\b c\\ d \\'"),
        ("blanks at the ends", "   ls -l   "),
        ("only a quote", "'"),
        ("quote runs", "''\\'''\"'\"'"),
        ("non-ASCII", "echo Grüße"),
        ("variables and globs", "echo $HOME ${PATH} * ?"),
    ]
    TYPED = ("typed by hand", "echo \"a b\" 'c' $(touch /tmp/pwned) && x; y > z \\ Grüße")

    def check_start_writes(self, program, command):
        before = len(self.xterm_runs())
        program.click("Start Befehl")
        self.assertScript(h.expected_script(command))
        line4 = self.ns.read().decode("utf-8").split("\n")[3]
        printed = self.ns.run("/bin/bash", "-c", line4).stdout.decode("utf-8")
        self.assertEqual(printed, "Befehl: " + command + "\n")
        self.assertEqual(self.ns.listing(), [h.SCRIPT_NAME])
        h.wait_until(lambda: len(self.xterm_runs()) > before, "the stand-in terminal")

    def test_commands_are_written_and_echoed_exactly(self):
        program = self.started_window(path=self.path_with("chmod", first=["xterm"]))
        for name, command in self.COMMANDS:
            with self.subTest(name):
                program.set_field(command)
                self.check_start_writes(program, command)

    def test_typed_command_is_written_exactly(self):
        program = self.started_window(path=self.path_with("chmod", first=["xterm"]))
        name, command = self.TYPED
        program.type_into_field(command)
        self.check_start_writes(program, command)


class RewriteWhileRunning(h.E2ETestCase):
    """The terminal still runs the first script when Start writes the next."""

    def test_running_script_finishes_its_own_text(self):
        self.control_file("run-script")
        program = self.started_window(path=self.path_with("chmod", first=["xterm"]))
        first = ("echo first-begin; for i in $(seq 400); do [ -e /tmp/go ] && break; "
                 "sleep 0.05; done; echo first-end")
        program.set_field(first)
        program.click("Start Befehl")
        (terminal,) = h.wait_until(self.xterm_runs, "the stand-in terminal")
        out = os.path.join(self.record, f"xterm.{terminal}.out")
        h.wait_until(lambda: "first-begin" in h.read_text(out),
                     "the first command to begin")

        second = "echo second-run; echo a different text of a different length"
        program.set_field(second)
        program.click("Start Befehl")
        self.assertScript(h.expected_script(second))
        program.sync()
        # The terminal still runs, so the second Start started none.
        self.assertEqual(self.standin_terminals(program), [terminal])
        self.assertEqual(list(self.xterm_runs()), [terminal])

        open(self.ns.path("go"), "w").close()
        self.assertEqual(self.xterm_output(terminal),
                         "Start Skript Ventrobik.sh - Bitte haben Sie etwas Geduld!\n"
                         f"Befehl: {first}\n\nfirst-begin\nfirst-end\n\n"
                         "Ende Skript Ventrobik.sh - Danke für die Benutzung!\n")
        self.assertEqual(self.ns.read(), h.expected_script(second))


if __name__ == "__main__":
    h.main()
