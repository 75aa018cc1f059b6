"""One run of the real program in a private /tmp (Program): its environment
(the accessibility bus, GTK_MODULES through gtk_modules(), the leak
suppressions of sanitizer builds), its life, and its main window and message
dialogs (Dialog) as a person sees them and a screen reader reads them."""

import os
import shutil
import subprocess
import tempfile

import harness_atspi as atspi
import harness_settings as settings
from harness_atspi import (centre, descendants, extents, has_state, is_status_line,
                           setup_accessibility, text_of)
from harness_common import ProgramEnded, wait_equal, wait_until
from harness_settings import DEADLINE, HERE
from harness_texts import TITLE, WEB_CAPTION_PREFIX
from harness_x11 import click_at, press_keys, xdotool, xserver


def gtk_modules(*modules):
    """GTK_MODULES for the program: the given modules, and under GTK 2 first
    its accessibility modules (GTK 3 has them built in and ignores the names)."""
    return ":".join([*(["gail", "atk-bridge"] if settings.TOOLKIT == 2 else []), *modules])


def _leak_options(options, workdir, readable_copy=False):
    """LSAN_OPTIONS for the program (they matter in a sanitizer build only):
    the given ones plus the suppressions of lsan-accessibility.supp, merged
    with a suppressions file the options already name (into the work folder,
    as also when another user must be able to read them: readable_copy)."""
    ours = os.path.join(HERE, "lsan-accessibility.supp")
    parts = [part for part in options.split(":") if part]
    theirs = [part.split("=", 1)[1] for part in parts if part.startswith("suppressions=")]
    parts = [part for part in parts if not part.startswith("suppressions=")]
    if theirs or readable_copy:
        merged = os.path.join(workdir, "lsan.supp")
        with open(merged, "wb") as out:
            for path in [*theirs, ours]:
                with open(path, "rb") as part:
                    out.write(part.read() + b"\n")
        ours = merged
    if not any(part.startswith("print_suppressions=") for part in parts):
        parts.append("print_suppressions=0")
    return ":".join([*parts, f"suppressions={ours}"])


class Program:
    """One run of the real program inside a PrivateTmp."""

    def __init__(self, ns, workdir, args=(), env_changes=None, drop_env=(), uid=None,
                 preexec_fn=None):
        self.ns = ns
        env = dict(os.environ)
        env.pop("NO_AT_BRIDGE", None)
        env["GTK_MODULES"] = gtk_modules()
        env["AT_SPI_BUS_ADDRESS"] = setup_accessibility()
        runtime = os.path.join(workdir, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env["XDG_RUNTIME_DIR"] = runtime
        env["LSAN_OPTIONS"] = _leak_options(env.get("LSAN_OPTIONS", ""), workdir,
                                            readable_copy=uid is not None)
        # Whole stacks (atspi.GLib is built without frame pointers), so that the
        # suppressions can see which library a leak comes from.
        env["ASAN_OPTIONS"] = ":".join(
            part for part in [env.get("ASAN_OPTIONS", ""), "fast_unwind_on_malloc=0"] if part)
        env.update(env_changes or {})
        for name in drop_env:
            env.pop(name, None)
        self.stdout_path = os.path.join(workdir, f"stdout.{id(self)}")
        self.stderr_path = os.path.join(workdir, f"stderr.{id(self)}")
        program = settings.PROGRAM
        if uid is not None:
            # Another user may not reach the checkout (in /root, say): a copy
            # in the work folder, which everybody may read.
            program = os.path.join(tempfile.mkdtemp(prefix="program-", dir=workdir),
                                   os.path.basename(settings.PROGRAM))
            os.chmod(os.path.dirname(program), 0o755)
            shutil.copy(settings.PROGRAM, program)
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = ns.popen([program, *args], env, out, err, uid, preexec_fn)
        self.pid = self.process.pid
        self._app = None

    # -------- life

    def exit_status(self, timeout=DEADLINE):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program (pid {self.pid}) did not end within {timeout} s")

    def running(self):
        return self.process.poll() is None

    def check_running(self):
        if not self.running():
            raise ProgramEnded(f"the program ended with status {self.process.returncode}; "
                               f"stderr: {self.stderr()}")

    def stderr(self):
        with open(self.stderr_path, "rb") as err:
            return err.read().decode("utf-8", "replace")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=10)

    # -------- windows

    def app(self):
        if self._app is not None:
            self._app.clear_cache()
            return self._app

        def find():
            self.check_running()
            desktop = atspi.Atspi.get_desktop(0)
            desktop.clear_cache()
            for index in range(desktop.get_child_count()):
                candidate = desktop.get_child_at_index(index)
                try:
                    if candidate is not None and candidate.get_process_id() == self.pid:
                        return candidate
                except atspi.GLib.Error:
                    continue
            return None

        self._app = wait_until(find, "the program on the accessibility bus")
        return self._app

    def frame(self):
        """The main window's accessible (it exists before it is shown)."""
        return wait_until(lambda: self._child_with_role(atspi.Atspi.Role.FRAME), "the main window")

    def _child_with_role(self, role):
        app = self.app()
        for index in range(app.get_child_count()):
            child = app.get_child_at_index(index)
            if child is not None and child.get_role() == role:
                return child
        return None

    def main_windows(self):
        return [w for w in xserver().visible_windows(self.pid) if w.title == TITLE]

    def wait_main_window(self):
        """Waits until the main window is on screen; returns its X window."""
        def shown():
            self.check_running()
            return self.main_windows()

        window = wait_until(shown, "the main window on screen")[0]
        wait_until(lambda: has_state(self.frame(), atspi.Atspi.StateType.SHOWING),
                   "the main window showing")
        return window

    def dialog(self, timeout=DEADLINE):
        """Waits for a message dialog and returns it as a Dialog."""

        def find():
            node = self._child_with_role(atspi.Atspi.Role.ALERT)
            if node is None or not has_state(node, atspi.Atspi.StateType.SHOWING):
                return None
            windows = [w for w in xserver().visible_windows(self.pid) if w.kind == "dialog"]
            if len(windows) != 1:
                return None
            return Dialog(node, windows[0])

        return wait_until(find, "a message dialog", timeout)

    def no_dialog(self):
        return self._child_with_role(atspi.Atspi.Role.ALERT) is None and not [
            w for w in xserver().visible_windows(self.pid) if w.kind == "dialog"]

    def close_main_window(self):
        (window,) = self.main_windows()
        xserver().close(window.id)

    # -------- controls of the main window

    def control(self, role, name=None, predicate=None):
        for node in descendants(self.frame()):
            if node.get_role() != role:
                continue
            if name is not None and node.get_name() != name:
                continue
            if predicate is not None and not predicate(node):
                continue
            return node
        raise LookupError(f"no {role} named {name!r}")

    def button(self, name):
        return self.control(atspi.Atspi.Role.PUSH_BUTTON, name)

    def click(self, name):
        """A real pointer click in the middle of the named button."""
        node = self.button(name)
        wait_until(lambda: has_state(node, atspi.Atspi.StateType.SHOWING), f"button {name} shown")
        click_at(self.wait_main_window().id, *centre(node))

    def enabled(self, name):
        return has_state(self.button(name), atspi.Atspi.StateType.SENSITIVE)

    def field(self):
        return self.control(atspi.Atspi.Role.TEXT, predicate=lambda node: has_state(
            node, atspi.Atspi.StateType.EDITABLE) and has_state(
                node, atspi.Atspi.StateType.SINGLE_LINE))

    def field_text(self):
        return text_of(self.field())

    def set_field(self, text):
        """Puts text into the command field as assistive technology does."""
        if not atspi.Atspi.EditableText.set_text_contents(self.field(), text):
            raise AssertionError("the command field refused new text")
        wait_equal(self.field_text, text, "the command field")

    def type_into_field(self, text):
        """Replaces the field's text by typing, as a person does."""
        node = self.field()
        window = self.wait_main_window()
        click_at(window.id, *centre(node))
        press_keys(window.id, "ctrl+a", "BackSpace")
        wait_equal(self.field_text, "", "the command field to be cleared")
        if text:
            restore = xserver().map_characters(text)
            try:
                xdotool("type", "--delay", 20, text)  # to the focus, which press_keys set
                wait_equal(self.field_text, text, "the typed text in the command field")
            finally:
                restore()

    def status(self):
        """The text of the status line's first panel."""
        bar = self.control(atspi.Atspi.Role.STATUS_BAR, predicate=is_status_line)
        panel = bar.get_child_at_index(0)
        if settings.TOOLKIT == 3:
            # GTK 3's panel is named by its text and shows no label of its own.
            return panel.get_name()
        labels = [n for n in descendants(panel) if n.get_role() == atspi.Atspi.Role.LABEL]
        return text_of(labels[0])

    def web_caption(self):
        """The web-page button's caption, as assistive technology reads it."""
        button = self.control(atspi.Atspi.Role.PUSH_BUTTON,
                              predicate=lambda node: node.get_name().startswith(WEB_CAPTION_PREFIX))
        return button.get_name()

    def sync(self):
        """Returns once the program has handled what reached it before: an
        accessibility request is answered by the same event loop that runs the
        handlers."""
        self.status()


class Dialog:
    """A message dialog of the program as AT-SPI and X show it."""

    def __init__(self, node, window):
        self.node = node
        self.window = window
        # GTK names a message dialog after its kind: "Information", "Error", ...
        self.kind = node.get_name()
        self.title = window.title
        role = atspi.Atspi.Role
        nodes = list(descendants(node))
        self.icons = [n.get_name() for n in nodes if n.get_role() == role.ICON]
        texts = [text_of(n) for n in nodes if n.get_role() == role.LABEL]
        self.texts = [t for t in texts if t]
        self._buttons = [n for n in nodes if n.get_role() == role.PUSH_BUTTON]
        # Buttons from the left, as they are shown.
        self._buttons.sort(key=lambda button: extents(button)[0])
        self.buttons = [button.get_name() for button in self._buttons]

    @property
    def text(self):
        return "\n".join(self.texts)

    def press(self, name):
        (button,) = [b for b in self._buttons if b.get_name() == name]
        wait_until(lambda: has_state(button, atspi.Atspi.StateType.SHOWING), f"button {name} shown")
        click_at(self.window.id, *centre(button))

    def escape(self):
        press_keys(self.window.id, "Escape")
