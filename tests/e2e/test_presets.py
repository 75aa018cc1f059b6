"""The four presets against what they exist for: the real fwupd daemon with its
test device, sudo asking an ordinary user for the password, apt, in the real
xterm the program starts. Each test has a world of its own (presets_world.py):
its own system bus and daemon, the user and the sudo rule only inside its
mount namespace; nothing of the machine changes, no package is installed or
removed, no network is used.

Set VENTROBIK_TERMINAL_PICTURE to a file name to keep a picture (PNG) of the
terminal after the device list."""

import contextlib
import os
import re
import sys
import time

import e2e_harness as h
import presets_table as t
import presets_world as w

END_TEXT = h.END_LINE.removeprefix("echo ")
DEVICES, REFRESH, UPDATE, INSTALL = (preset.command
                                     for preset in (t.DEVICES, t.REFRESH, t.UPDATE, t.INSTALL))
# Buttons by their caption as shown (a single "&" in it stands for the field's "&&").
BUTTONS = {preset.command: preset.face for preset in t.PRESETS}
# fwupdmgr's questions.
ENABLE_REMOTE = "Enable this remote? [Y|n]:"
PERFORM = "Perform operation? [Y|n]:"
WHOLE_VERSIONS = ("1.2.2", "1.2.3", "1.2.4")


def xterm_children(program):
    return [pid for pid in h.children(program.pid) if h.cmdline(pid)[:1] == ["xterm"]]


class Terminal:
    """The xterm the program started, read from its screen, typed into with
    real key presses (XTEST) while it has the input focus."""

    def __init__(self, case, program, screen):
        (self.pid,) = h.wait_until(lambda: xterm_children(program), "the terminal process")
        case.forget_later(self.pid)
        (self.window,) = h.wait_until(lambda: h.xserver().visible_windows(self.pid),
                                      "the terminal window")
        self.screen = screen
        screen.follow(self.window.id)

    def wait_for(self, text, count=1, timeout=h.DEADLINE):
        """Waits until the terminal has shown text (count times)."""
        h.wait_until(lambda: self.screen.text().count(text) >= count,
                     f"{text!r} in the terminal" + (f" ({count} times)" if count > 1 else ""),
                     timeout)

    def answer(self, question, reply, count=1):
        """Waits for a question and types the reply and Return."""
        self.wait_for(question, count)
        h.xdotool("windowraise", self.window.id, "windowfocus", "--sync", self.window.id,
                  "type", "--delay", 25, reply)
        h.xdotool("windowfocus", "--sync", self.window.id, "key", "Return")

    def gone(self):
        return h.process_state(self.pid) is None and not h.xserver().visible_windows(self.pid)


class PresetCase(h.E2ETestCase):
    """Each test: the world, and the program as the user whose sudo asks for a
    password."""

    daemon_config = ""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("the user, its password and the fwupd daemon need root")
        if not os.access(w.FWUPD, os.X_OK):
            self.fail(f"{w.FWUPD} is missing (the package fwupd is a test dependency)")
        self.world = w.World(self, self.ns, self.daemon_config)

    def start_as_user(self, name):
        """The program as the user, its terminals' text read as `name`."""
        screen = w.TerminalScreen(self.world.log_folder, name)
        program = self.start(uid=self.world.uid, env=self.world.program_env(screen))
        program.wait_main_window()
        return program, screen

    def start_preset(self, program, screen, command):
        """Clicks the preset button of the command and Start; returns the terminal."""
        self.world.forget_sudo_passwords()
        program.click(BUTTONS[command])
        h.wait_equal(program.field_text, command, "the preset in the command field")
        program.click("Start Befehl")
        return Terminal(self, program, screen)

    @contextlib.contextmanager
    def showing_terminal(self, what, screen):
        """A failure names what was tried and shows the terminal's last lines."""
        try:
            yield
        except Exception as error:
            raise AssertionError(f"{what}: {error}\n--- the terminal's last lines:\n"
                                 f"{screen.last_lines()}\n---") from None

    def stop(self, program, terminal):
        """Clicks Stop; the terminal goes and the program stays usable."""
        program.click("Ende / Abbruch")
        h.wait_until(terminal.gone, "the terminal to end and its window to go")
        h.wait_equal(program.status, h.STOPPED_STATUS, "the stop message")
        self.assertTrue(program.enabled("Start Befehl"))
        self.assertFalse(program.enabled("Ende / Abbruch"))

    def wait_no_sudo(self):
        """Waits until no sudo, fwupdmgr or apt runs in the namespace any more."""
        left = {}

        def none_left():
            left.clear()
            left.update(self.world.processes_named("sudo", "fwupdmgr", "apt"))
            return not left

        try:
            h.wait_until(none_left, "sudo and its command to end", timeout=10)
        except AssertionError as error:
            raise AssertionError(f"{error}; still running: {left}") from None


class Presets(PresetCase):
    """One row per preset: what the terminal shows after the right password and
    the answers, and what changes (or stays) in the daemon and in dpkg."""

    def test_each_preset_with_the_real_daemon_sudo_and_apt(self):
        world = self.world
        remotes = world.enabled_remotes()
        self.assertNotIn("lvfs", remotes)
        dpkg_upper = os.path.join(self.ns.path("").removesuffix("/tmp/"),
                                  self.workdir.lstrip("/"), "layers", "var-lib", "upper", "dpkg")

        def unchanged_device():
            self.assertEqual(world.device_version(), "1.2.2")
            self.assertEqual(world.enabled_remotes(), remotes)

        def installed_firmware():
            self.assertEqual(world.device_version(), "1.2.4")

        # Debian 12 has a fwupdate package (a transitional one, for fwupd) on
        # the architectures that had the old tool (amd64, arm64, armhf, i386);
        # where it has none (s390x, ...), and from Debian 13 on, apt takes fwupd,
        # which provides it. Where the release has one, it is a test dependency
        # and must be installed already. How apt sums up what it did is a matter
        # of apt's version, and so of the release.
        fwupdate_in_release = self.fwupdate_candidate() != "(none)"
        fwupdate_before = self.fwupdate_state()

        def nothing_installed():
            # apt wrote no dpkg status (it would go to the overlay's upper layer).
            written = sorted(os.listdir(dpkg_upper)) if os.path.isdir(dpkg_upper) else []
            self.assertEqual([name for name in written if name in ("status", "updates")], [])
            self.assertEqual(self.fwupdate_state(), fwupdate_before)

        if fwupdate_in_release:
            apt_says = ["fwupdate is already the newest version"]
        else:
            apt_says = ["Note, selecting 'fwupd' instead of 'fwupdate'",
                        "fwupd is already the newest version"]
        release = w.debian_release()
        if release is not None and release <= 12:
            apt_says.append(re.compile(r"0 upgraded, 0 newly installed, 0 to remove"))
        else:
            apt_says.append(re.compile(r"Upgrading: 0, Installing: 0, Removing: 0"))

        # preset, answers to fwupdmgr's questions, what the terminal shows, what changes
        rows = [
            ("devices", DEVICES, [], [w.DEVICE, re.compile(r"Current version:\s+1\.2\.2")],
             unchanged_device),
            ("refresh", REFRESH, [(ENABLE_REMOTE, "n")], [], unchanged_device),
            ("update", UPDATE, [(PERFORM, "y")],
             ["Upgrade Integrated Webcam\u2122 from 1.2.2 to 1.2.4?",
              "Successfully installed firmware"], installed_firmware),
            ("install", INSTALL, [], apt_says, nothing_installed),
        ]
        for name, command, answers, shows, changes in rows:
            with self.subTest(row=name):
                if name == "install" and fwupdate_in_release:
                    self.assertEqual(fwupdate_before, "ii",
                                     "fwupdate must be installed (a test dependency): "
                                     "the test never installs a package")
                program, screen = self.start_as_user(name)
                with self.showing_terminal(f"row {name}", screen):
                    terminal = self.start_preset(program, screen, command)
                    terminal.answer(w.SUDO_PROMPT, w.PASSWORD)
                    for question, reply in answers:
                        terminal.answer(question, reply)
                    terminal.wait_for(END_TEXT, timeout=60)
                    text = screen.text()
                    for expected in shows:
                        if isinstance(expected, re.Pattern):
                            self.assertRegex(text, expected)
                        else:
                            self.assertIn(expected, text)
                    # The password was asked once and taken.
                    self.assertEqual(text.count(w.SUDO_PROMPT), 1)
                    self.assertNotIn("Sorry, try again.", text)
                    changes()
                    if name == "devices":
                        self.keep_picture(terminal)
                    self.stop(program, terminal)
                    program.close_main_window()
                    self.assertExitsZero(program)

    def fwupdate_state(self):
        """dpkg's two-letter state of fwupdate inside the namespace ("ii": installed)."""
        return self.world.run("dpkg-query", "-W", "-f=${db:Status-Abbrev}",
                              "fwupdate").strip()

    def fwupdate_candidate(self):
        """The version of fwupdate that apt would install, "(none)" when the
        release has no such package."""
        policy = self.world.run("apt-cache", "policy", "fwupdate")
        found = re.search(r"Candidate: (\S+)", policy)
        return found.group(1) if found else "(none)"

    def keep_picture(self, terminal):
        target = os.environ.get("VENTROBIK_TERMINAL_PICTURE")
        if not target:
            return
        window = terminal.window
        h.xdotool("windowraise", window.id)
        image = h.xserver().capture(window.x, window.y, window.width, window.height)
        w.save_png(image, target)


class SudoPassword(PresetCase):
    """sudo's password prompt in the terminal: wrong passwords, and Stop while
    it waits."""

    def test_three_wrong_passwords_end_in_refusal_and_the_script_ends(self):
        program, screen = self.start_as_user("wrong-password")
        with self.showing_terminal("three wrong passwords", screen):
            terminal = self.start_preset(program, screen, DEVICES)
            for attempt in range(1, 4):
                terminal.answer(w.SUDO_PROMPT, f"wrong-{attempt}", count=attempt)
            terminal.wait_for(END_TEXT, timeout=60)
            text = screen.text()
            self.assertEqual(text.count("Sorry, try again."), 2)
            self.assertIn("sudo: 3 incorrect password attempts", text)
            self.assertNotIn(w.DEVICE, text)
            refusal = text.index("sudo: 3 incorrect password attempts")
            self.assertGreater(text.index(END_TEXT), refusal)
            self.wait_no_sudo()
            self.stop(program, terminal)

    def test_stop_at_the_prompt_leaves_no_sudo_behind(self):
        program, screen = self.start_as_user("stop-at-prompt")
        with self.showing_terminal("Stop at the password prompt", screen):
            terminal = self.start_preset(program, screen, UPDATE)
            terminal.wait_for(w.SUDO_PROMPT)
            self.assertTrue(self.world.processes_named("sudo"), "sudo is not running")
            self.stop(program, terminal)
            self.wait_no_sudo()
            self.assertEqual(self.world.device_version(), "1.2.2")
        # The program starts the next command as before (in a terminal that
        # is read after the first one's text).
        with self.showing_terminal("Start after Stop", screen):
            terminal = self.start_preset(program, screen, DEVICES)
            terminal.answer(w.SUDO_PROMPT, w.PASSWORD, count=2)
            terminal.wait_for(END_TEXT, timeout=60)
            self.assertIn(w.DEVICE, screen.text())
            self.stop(program, terminal)
            program.close_main_window()
            self.assertExitsZero(program)


class StopDuringUpdate(PresetCase):
    """Stop while the daemon installs the firmware (after "y", once fwupdmgr's
    progress line says "Writing…"): the terminal (and with it sudo and
    fwupdmgr) goes, the program stays usable, and the daemon, whose client
    has gone, finishes the update: the device is at 1.2.4 and the daemon's
    history records the update as a success. Never a version in between."""

    # The test device takes four seconds to write (the test plugin's WriteDelay, ms).
    daemon_config = "[test]\nWriteDelay=4000\n"

    def test_stop_while_the_daemon_installs(self):
        world = self.world
        program, screen = self.start_as_user("stop-during-update")
        with self.showing_terminal("Stop during the update", screen):
            terminal = self.start_preset(program, screen, UPDATE)
            terminal.answer(w.SUDO_PROMPT, w.PASSWORD)
            terminal.answer(PERFORM, "y")
            # fwupdmgr's progress line says "Writing…" while the daemon installs
            # (the daemon answers no call meanwhile; its signals still go out).
            h.wait_until(lambda: "Writing\u2026" in screen.text(), "the daemon to install")
            self.stop(program, terminal)
            self.wait_no_sudo()
            # The client has gone; the daemon's first answer waits for the write.
            asked = time.monotonic()
            versions = [world.device_version()]
            waited = time.monotonic() - asked
            self.assertGreater(waited, 1.0, "the daemon had finished when fwupdmgr had gone: "
                               "this run did not stop the update in its middle")

            def settled():
                versions.append(world.device_version())
                return world.daemon_status() == w.STATUS_IDLE

            h.wait_until(settled, "the daemon to be idle again", interval=0.1)
            self.assertIsNone(world.daemon.poll(), "the daemon ended")
            for version in versions:
                self.assertIn(version, WHOLE_VERSIONS)
            self.assertEqual(versions[-1], "1.2.4")
            self.assertEqual(world.update_state(), w.UPDATE_STATE_SUCCESS)
            print(f"\n  after Stop: the daemon answered {waited:.1f} s later with {versions[0]}, "
                  f"then {versions[-1]}", file=sys.stderr)
            # And the program starts the next command as before.
            terminal = self.start_preset(program, screen, DEVICES)
            terminal.answer(w.SUDO_PROMPT, w.PASSWORD, count=2)
            terminal.wait_for(END_TEXT, timeout=60)
            self.assertRegex(screen.text(), r"Current version:\s+1\.2\.4")
            self.stop(program, terminal)


if __name__ == "__main__":
    # Without root every test skips (see PresetCase.setUp), and no bus is needed.
    bus = w.AccessibilityBus() if os.geteuid() == 0 else None
    try:
        h.main()
    finally:
        if bus is not None:
            bus.close()
