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
"""

import ctypes
import os
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

import Xlib.display
import Xlib.error
import Xlib.protocol.event
import Xlib.X

SCRIPT_NAME = "Ventrobik.sh"
TITLE = "Ventrobik   (V. 0.2)"
STARTUP_STATUS = "Programm Ventrobik gestartet. Die Voreinstellungen sind optimal!"
STARTED_STATUS = ("Befehl gestartet. Gedrückte Maustaste im Terminal-Fenster hält Befehl an! "
                  "Click auf x im Terminal-Fenster beendet Befehl!   ><>")
STOPPED_STATUS = "Ende / Abbruch angefordert."
SKELETON = b"#!/bin/bash\n"
ERROR_TAIL = "\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program."
CANNOT_CREATE = ("Skript Ventrobik.sh kann nicht anlegen werden! "
                 "Bitte Verzeichnisse und Rechte prüfen!")
TERMINAL_ARGS = ["-hold", "-sb", "-right", "-geometry", "180x50", "-e", "/tmp/./Ventrobik.sh"]
END_LINE = "echo Ende Skript Ventrobik.sh - Danke für die Benutzung!"
WEB_CAPTION_PREFIX = "Vendor Firmware Service - InternetSeite: "

HERE = os.path.dirname(os.path.abspath(__file__))
STANDINS = os.path.join(HERE, "standins")
# Set by main() from the command line.
PROGRAM = None
BROWSER_STANDIN = None
WIDGET_PROBE = None  # the GTK module of widget_probe.cpp
TOOLKIT = None  # the GTK major version that PROGRAM links: 2 or 3

# Deadlines for things that should happen promptly; generous, they only bound a wait.
DEADLINE = 20.0


def tool(name):
    path = shutil.which(name)
    if path is None:
        raise AssertionError(f"{name} is not installed (scripts/deps.sh test installs it)")
    return path


class ProgramEnded(AssertionError):
    """The program ended while a test waited for something of it."""


def wait_until(probe, what, timeout=DEADLINE, interval=0.02):
    """Calls probe until it returns something true and returns that; fails the
    test with `what` when the deadline passes. Errors of the probe (an object
    that went away, a file not there yet) count as "not yet", except
    ProgramEnded, which fails at once."""
    end = time.monotonic() + timeout
    last_error = None
    while True:
        pump()
        try:
            value = probe()
            if value:
                return value
        except ProgramEnded:
            raise
        except Exception as error:  # noqa: BLE001 - "not yet", reported below
            last_error = error
        if time.monotonic() > end:
            detail = f" (last error: {last_error!r})" if last_error else ""
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}{detail}")
        time.sleep(interval)


def wait_equal(probe, expected, what, timeout=DEADLINE):
    """Waits until probe() == expected; on failure shows the last value seen."""
    seen = []

    def matches():
        seen[:] = [probe()]
        return seen[0] == expected

    try:
        wait_until(matches, what, timeout)
    except ProgramEnded:
        raise
    except AssertionError as error:
        last = repr(seen[0]) if seen else "nothing"
        raise AssertionError(f"{error}: wanted {expected!r}, last seen {last}") from None


def read_text(path):
    with open(path, encoding="utf-8") as text:
        return text.read()


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def snapshot(ns):
    """Everything about the entries of the private /tmp that the program could change."""
    entries = {}
    for name in ns.listing():
        path = ns.path(name)
        info = os.lstat(path)
        if stat.S_ISLNK(info.st_mode):
            content = ("link", os.readlink(path))
        elif stat.S_ISDIR(info.st_mode):
            content = ("dir", sorted(os.listdir(path)))
        elif os.access(path, os.R_OK):
            with open(path, "rb") as entry:
                content = ("file", entry.read())
        else:  # a file its owner may not read (0000): the namespace's root may
            content = ("file", ns.run("cat", "--", f"/tmp/{name}").stdout)
        entries[name] = (content, info.st_ino, info.st_uid, info.st_nlink,
                         stat.S_IMODE(info.st_mode))
    return entries


def wait_script_mode(ns, mode):
    """Waits until the script file in the private /tmp has the mode (the
    program's chmod runs after the file is written)."""
    wait_until(lambda: stat.S_IMODE(os.lstat(ns.path(SCRIPT_NAME)).st_mode) == mode,
               f"chmod {mode:o} on the script file")


def expected_script(command):
    """The eight lines Start writes for a command (bytes)."""
    quoted = "'" + command.replace("'", "'\\''") + "'"
    lines = ["#!/bin/bash",
             "# 03.10.2014 - Vudevivo   ><>",
             "echo Start Skript Ventrobik.sh - Bitte haben Sie etwas Geduld!",
             "echo Befehl: " + quoted,
             "echo",
             command,
             "echo",
             END_LINE]
    return ("\n".join(lines) + "\n").encode("utf-8")


# ---------------------------------------------------------------- processes

def _set_child_subreaper():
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


# ---------------------------------------------------------------- X11 through python3-xlib

def _vanished(error, request):
    """The connection's handler of X errors that no request waited for: a
    window can go away between two requests (a message sent to it, a destroy),
    and the BadWindow that follows means nothing to a test. Anything else is
    reported."""
    if not isinstance(error, Xlib.error.BadWindow):
        print(f"e2e_harness: X error {error}", file=sys.stderr)


def _channel_offsets(byte_order, masks):
    """Where red, green and blue stand among the four bytes of a 32-bit pixel,
    for the image byte order (X.LSBFirst: the pixel value's lowest byte first;
    X.MSBFirst: its highest) and the visual's colour masks (each one byte)."""
    if byte_order not in (Xlib.X.LSBFirst, Xlib.X.MSBFirst):
        raise RuntimeError(f"unexpected image byte order {byte_order}")
    offsets = []
    for mask in masks:
        if mask not in (0xFF, 0xFF00, 0xFF0000, 0xFF000000):
            raise RuntimeError(f"unexpected colour mask 0x{mask:x}")
        place = (mask.bit_length() - 1) // 8  # the byte of the value, from the lowest
        offsets.append(place if byte_order == Xlib.X.LSBFirst else 3 - place)
    return tuple(offsets)


class Image:
    """Pixels of a screen rectangle: pixel(x, y) is (red, green, blue), with x
    and y relative to the rectangle's top left corner."""

    def __init__(self, width, height, rows, byte_order=Xlib.X.LSBFirst,
                 masks=(0xFF0000, 0x00FF00, 0x0000FF)):
        """rows: the bytes of each row, 32 bits a pixel, in the byte order;
        masks: the red, green and blue masks of the pixel value."""
        self.width, self.height, self._rows = width, height, rows
        self._red, self._green, self._blue = _channel_offsets(byte_order, masks)

    @classmethod
    def from_zpixmap(cls, data, width, height, bits_per_pixel, scanline_pad, byte_order, masks):
        """The image in the data of a ZPixmap GetImage reply: rows padded to
        scanline_pad bits, each pixel 32 bits in the server's byte order."""
        if bits_per_pixel != 32:
            raise RuntimeError(f"unexpected pixel format: {bits_per_pixel} bits, "
                               f"byte order {byte_order}")
        line_bits = (width * bits_per_pixel + scanline_pad - 1) // scanline_pad * scanline_pad
        bytes_per_line = line_bits // 8
        rows = [data[row * bytes_per_line:row * bytes_per_line + 4 * width]
                for row in range(height)]
        return cls(width, height, rows, byte_order, masks)

    def pixel(self, x, y):
        row, at = self._rows[y], 4 * x
        return row[at + self._red], row[at + self._green], row[at + self._blue]

    def pixels(self):
        """All pixels of the image, row by row."""
        return [self.pixel(x, y) for y in range(self.height) for x in range(self.width)]


class Window:
    """One top-level X window as seen at one moment."""

    def __init__(self, wid, pid, title, kind, x, y, width, height, viewable):
        self.id, self.pid, self.title, self.kind = wid, pid, title, kind
        self.x, self.y, self.width, self.height, self.viewable = x, y, width, height, viewable

    def __repr__(self):
        return (f"<window 0x{self.id:x} pid={self.pid} {self.title!r} {self.kind} "
                f"{self.width}x{self.height}+{self.x}+{self.y} viewable={self.viewable}>")


class X:
    """The few X requests the tests need: the top-level windows with their pid,
    title, type, geometry and map state; the screen's pixels; spare key codes;
    the WM_DELETE_WINDOW message."""

    def __init__(self):
        # The X server may still be starting when the first test begins.
        end = time.monotonic() + DEADLINE
        while True:
            try:
                self._display = Xlib.display.Display()
                break
            except (Xlib.error.DisplayConnectionError, ConnectionError) as error:
                if time.monotonic() > end:
                    raise RuntimeError(f"cannot open the X display "
                                       f"{os.environ.get('DISPLAY')!r}: {error}") from None
                time.sleep(0.05)
        self._display.set_error_handler(_vanished)
        self._root = self._display.screen().root

    def atom(self, name):
        return self._display.get_atom(name)

    def _window(self, wid):
        return self._display.create_resource_object("window", wid)

    def _property(self, window, name):
        """The property's value (bytes for text, a sequence of numbers for
        32-bit data), or None when the window does not have it."""
        value = window.get_full_property(self.atom(name), Xlib.X.AnyPropertyType)
        return None if value is None else value.value

    def windows(self, pid=None):
        """The top-level windows (children of the root; there is no window manager)."""
        result = []
        for window in self._root.query_tree().children:
            try:
                pids = self._property(window, "_NET_WM_PID")
                if not pids or (pid is not None and pids[0] != pid):
                    continue
                attributes = window.get_attributes()
                geometry = window.get_geometry()
                title = self._property(window, "_NET_WM_NAME")
                types = self._property(window, "_NET_WM_WINDOW_TYPE") or []
            except (Xlib.error.BadWindow, Xlib.error.BadDrawable):
                continue  # gone meanwhile
            if title is not None:
                title = bytes(title).decode("utf-8", "replace")
            kind = "dialog" if self.atom("_NET_WM_WINDOW_TYPE_DIALOG") in types else "normal"
            result.append(Window(window.id, pids[0], title, kind, geometry.x, geometry.y,
                                 geometry.width, geometry.height,
                                 attributes.map_state == Xlib.X.IsViewable))
        return result

    def visible_windows(self, pid):
        return [window for window in self.windows(pid) if window.viewable]

    def map_characters(self, text):
        """Gives the characters of text that the keyboard map lacks keys of their
        own (spare key codes), for as long as the returned restore function is
        not called. xdotool would otherwise remap a key for each such character
        and map it back at once, and a busy program may read the key press
        only after that, as a different key or none."""
        info = self._display.display.info
        low = info.min_keycode
        rows = self._display.get_keyboard_mapping(low, info.max_keycode - low + 1)
        per_code = len(rows[0])
        present = {sym for row in rows for sym in row}
        wanted = []
        for char in dict.fromkeys(text):
            code = ord(char)
            keysym = code if 0x20 <= code <= 0xFF else 0x01000000 + code
            if keysym not in present:
                wanted.append(keysym)
        spare = [low + i for i, row in enumerate(rows) if not any(row)]
        if len(spare) < len(wanted):
            raise RuntimeError("not enough spare key codes")
        changed = []
        for keycode, keysym in zip(spare, wanted):
            self._display.change_keyboard_mapping(
                keycode, [[keysym] * 2 + [0] * (per_code - 2)])
            changed.append(keycode)
        self._display.sync()

        def restore():
            for keycode in changed:
                self._display.change_keyboard_mapping(keycode, [[0] * per_code])
            self._display.sync()

        return restore

    def capture(self, x, y, width, height):
        """What the screen shows in a rectangle (root coordinates), as an Image."""
        try:
            reply = self._root.get_image(x, y, width, height, Xlib.X.ZPixmap, 0xFFFFFFFF)
        except Xlib.error.XError as error:
            raise RuntimeError(f"cannot read the screen at {width}x{height}+{x}+{y}: "
                               f"{error}") from None
        info = self._display.display.info
        (pixmap_format,) = [f for f in info.pixmap_formats if f.depth == reply.depth]
        screen = self._display.screen()
        (visual,) = [v for d in screen.allowed_depths for v in d.visuals
                     if v.visual_id == screen.root_visual]
        return Image.from_zpixmap(reply.data, width, height, pixmap_format.bits_per_pixel,
                                  pixmap_format.scanline_pad, info.image_byte_order,
                                  (visual.red_mask, visual.green_mask, visual.blue_mask))

    def close(self, wid):
        """What a window manager does when the user clicks the close button."""
        message = Xlib.protocol.event.ClientMessage(
            window=wid, client_type=self.atom("WM_PROTOCOLS"),
            data=(32, [self.atom("WM_DELETE_WINDOW"), Xlib.X.CurrentTime, 0, 0, 0]))
        self._window(wid).send_event(message, event_mask=0)
        self._display.sync()

    def destroy(self, wid):
        """What any other X client may do to a window: destroy it."""
        self._window(wid).destroy()
        self._display.sync()


_x_connection = None


def xserver():
    global _x_connection
    if _x_connection is None:
        _x_connection = X()
    return _x_connection


def xdotool(*args):
    subprocess.run([tool("xdotool"), *map(str, args)], check=True, timeout=DEADLINE,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def click_at(window_id, x, y):
    """Raises the window (another one, such as a terminal, may cover it; there
    is no window manager to do that) and clicks at x, y. Leaving to the corner
    first makes sure the control sees the pointer enter."""
    xdotool("windowraise", window_id, "mousemove", "--sync", 0, 0,
            "mousemove", "--sync", x, y, "click", 1)


def press_keys(window_id, *keys):
    xdotool("windowfocus", "--sync", window_id, "key", "--clearmodifiers", *keys)


# ---------------------------------------------------------------- AT-SPI
# Our own few look-ups on the AT-SPI bindings, not dogtail: tried, it left this
# file no shorter (its clicks, positions and cached states do not fit here, so
# those stayed ours), and importing it writes to /tmp and replaces sys.excepthook.

Atspi = None
GLib = None


def pump():
    if GLib is not None:
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass


def _accessibility_bus_address():
    import gi
    gi.require_version("Gio", "2.0")
    from gi.repository import Gio
    from gi.repository import GLib as glib
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                          glib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 10000, None)
    address = reply.unpack()[0]
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  glib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled",
                                         glib.Variant("b", True))),
                  None, Gio.DBusCallFlags.NONE, 10000, None)
    for part in address.split(";"):
        if "path=/tmp/" in part or "dir=/tmp" in part:
            raise RuntimeError(f"the accessibility bus {address} lies in /tmp, which the "
                               "tests' private /tmp hides; set XDG_RUNTIME_DIR elsewhere")
    return address


def setup_accessibility():
    """Connects this process to the accessibility bus; returns its address."""
    global Atspi, GLib
    if Atspi is None:
        address = os.environ.get("AT_SPI_BUS_ADDRESS") or _accessibility_bus_address()
        os.environ["AT_SPI_BUS_ADDRESS"] = address
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi as atspi
        from gi.repository import GLib as glib
        Atspi, GLib = atspi, glib
    return os.environ["AT_SPI_BUS_ADDRESS"]


def descendants(node):
    stack = [node]
    while stack:
        current = stack.pop()
        yield current
        count = current.get_child_count()
        for index in reversed(range(count)):
            child = current.get_child_at_index(index)
            if child is not None:
                stack.append(child)


def has_state(node, state):
    node.clear_cache()
    return node.get_state_set().contains(state)


def is_status_line(node):
    """Whether the node is the status line: the status bar that holds the
    panel first, itself a status bar under GTK 2 (with the size grip after it),
    under GTK 3 a filler named by its text."""
    panel_role = Atspi.Role.FILLER if TOOLKIT == 3 else Atspi.Role.STATUS_BAR
    return node.get_child_count() > 0 and \
        node.get_child_at_index(0).get_role() == panel_role


def text_of(node):
    return Atspi.Text.get_text(node, 0, -1)


def centre(node):
    extents = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
    return extents.x + extents.width // 2, extents.y + extents.height // 2


def extents(node):
    e = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
    return e.x, e.y, e.width, e.height


class Dialog:
    """A message dialog of the program as AT-SPI and X show it."""

    def __init__(self, node, window):
        self.node = node
        self.window = window
        # GTK names a message dialog after its kind: "Information", "Error", ...
        self.kind = node.get_name()
        self.title = window.title
        role = Atspi.Role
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
        wait_until(lambda: has_state(button, Atspi.StateType.SHOWING), f"button {name} shown")
        click_at(self.window.id, *centre(button))

    def escape(self):
        press_keys(self.window.id, "Escape")


# ---------------------------------------------------------------- the private /tmp

def _checkout_folders_in_tmp():
    """The top folders below /tmp that hold the program, the stand-ins or these tests."""
    paths = [PROGRAM, BROWSER_STANDIN, WIDGET_PROBE, os.path.dirname(os.path.abspath(__file__))]
    folders = set()
    for path in paths:
        if path and os.path.realpath(path).startswith("/tmp/"):
            folders.add(os.path.realpath(path).split("/")[2])
    return sorted(folders)


class PrivateTmp:
    """A mount namespace with its own tmpfs on /tmp, kept alive by a holder
    process while the test runs."""

    def __init__(self, options=""):
        self.root_user = os.geteuid() == 0
        unshare = tool("unshare")
        read_only = "ro" in options.split(",")
        opts = ",".join(part for part in ["mode=1777", options] if part and part != "ro")
        # A checkout below /tmp (as CI may make it) stays reachable inside: its
        # top folder is bound back into the fresh tmpfs from the old /tmp, which
        # the shell keeps as its working directory. listing() leaves it out.
        self.kept = _checkout_folders_in_tmp()
        keep = "".join(f" && mkdir /tmp/{shlex.quote(name)}"
                       f" && mount --no-canonicalize --bind /proc/self/cwd/{shlex.quote(name)} /tmp/{shlex.quote(name)}"
                       for name in self.kept)
        remount = " && mount -o remount,ro,bind /tmp" if read_only else ""
        inner = ("cd /tmp && mount --make-rprivate / && "
                 f"mount -t tmpfs -o {opts} tmpfs /tmp{keep}{remount}"
                 " && echo ready && exec cat >/dev/null")
        flags = ["--mount"] if self.root_user else ["--map-root-user", "--mount"]
        self.holder = subprocess.Popen([unshare, *flags, "sh", "-c", inner],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
        line = self.holder.stdout.readline()
        if line != b"ready\n":
            error = self.holder.stderr.read().decode(errors="replace")
            self.holder.kill()
            self.holder.wait()
            if not self.root_user:
                raise unittest.SkipTest(f"no private mount namespace for this user: {error}")
            raise RuntimeError(f"cannot make a private /tmp: {error}")
        self.enter = [tool("nsenter"), "--target", str(self.holder.pid), "--mount"]
        # How the program runs inside: as root, simply in the namespace.
        self.as_user = []
        if not self.root_user:
            # The user namespace forbids setgroups; our own ids are root's inside.
            self.enter[3:3] = ["--user", "--preserve-credentials"]
            # The program itself runs in a nested user namespace under our own
            # ids: D-Bus (the accessibility bus) authenticates a client by the
            # uid it claims, which must match the one the bus daemon sees.
            self.as_user = [unshare, "--user", f"--map-user={os.geteuid()}",
                            f"--map-group={os.getegid()}", "--"]
        self.mnt_ns = os.readlink(f"/proc/{self.holder.pid}/ns/mnt")

    def path(self, name=""):
        """The path, seen from outside, of /tmp/<name> inside the namespace."""
        return os.path.join(f"/proc/{self.holder.pid}/root/tmp", name)

    def listing(self):
        return sorted(name for name in os.listdir(self.path()) if name not in self.kept)

    def read(self, name=SCRIPT_NAME):
        with open(self.path(name), "rb") as script:
            return script.read()

    def run(self, *argv, check=True):
        """Runs a helper command inside, as the namespace's root."""
        return subprocess.run([*self.enter, "--", *argv], check=check, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=DEADLINE)

    def popen(self, argv, env, stdout, stderr, uid=None, preexec_fn=None):
        """Starts a program inside (nsenter and the rest exec, so the pid is the
        program's). Should the test process die, the kernel kills the program.
        uid: run it as that user (and group) instead; needs real root.
        preexec_fn: runs in the new process before the exec (the signal
        dispositions and mask it leaves pass on to the program)."""
        other_user = []
        if uid is not None:
            if not self.root_user:
                raise unittest.SkipTest("running the program as another user needs root")
            other_user = [f"--reuid={uid}", f"--regid={uid}", "--clear-groups"]
        setpriv = [tool("setpriv"), "--pdeathsig", "KILL", *other_user, "--"]
        return subprocess.Popen([*self.enter, "--", *self.as_user, *setpriv, *argv],
                                env=env, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                                preexec_fn=preexec_fn)

    def overlay_usr_bin(self, layer):
        """Lays the folder `layer` over /usr/bin inside the namespace (a read-only
        overlay: what the layer holds wins, the rest of /usr/bin shows through).
        A plain bind mount cannot put a file where none exists."""
        result = self.run("mount", "-t", "overlay", "overlay", "-o",
                          f"lowerdir={layer}:/usr/bin", "/usr/bin", check=False)
        if result.returncode != 0:
            message = result.stderr.decode(errors="replace")
            if not self.root_user:
                raise unittest.SkipTest(f"no overlay mount for this user: {message}")
            raise RuntimeError(f"cannot lay {layer} over /usr/bin: {message}")

    @staticmethod
    def _layer(workdir, prefix):
        """A fresh folder in the work folder to lay over /usr/bin."""
        layer = tempfile.mkdtemp(prefix=prefix, dir=workdir)
        os.chmod(layer, 0o755)
        return layer

    def put_browser(self, workdir, program):
        """Makes `program` the browser /usr/bin/firefox inside the namespace."""
        layer = self._layer(workdir, "browser-")
        shutil.copy(program, os.path.join(layer, "firefox"))
        self.overlay_usr_bin(layer)

    def put_browser_directory(self, workdir):
        """Puts a directory where the browser /usr/bin/firefox would be."""
        layer = self._layer(workdir, "browser-dir-")
        os.mkdir(os.path.join(layer, "firefox"))
        self.overlay_usr_bin(layer)

    def hide_browser(self, workdir):
        """Makes sure there is no /usr/bin/firefox inside the namespace: when the
        machine has one, an overlay whose layer holds a whiteout (a character
        device 0/0) for it hides it."""
        if not os.path.lexists("/usr/bin/firefox"):
            return
        layer = self._layer(workdir, "no-browser-")
        try:
            os.mknod(os.path.join(layer, "firefox"), stat.S_IFCHR | 0o600, os.makedev(0, 0))
        except PermissionError as error:
            raise unittest.SkipTest(f"cannot hide /usr/bin/firefox: {error}")
        self.overlay_usr_bin(layer)

    def processes(self):
        """Pids of the processes inside the namespace, the holder left out."""
        result = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == self.holder.pid:
                continue
            try:
                if os.readlink(f"/proc/{entry}/ns/mnt") == self.mnt_ns:
                    result.append(int(entry))
            except OSError:
                pass
        return result

    def close(self):
        for pid in self.processes():
            kill_and_reap(pid)
        self.holder.stdin.close()
        try:
            self.holder.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.holder.kill()
            self.holder.wait()
        self.holder.stdout.close()
        self.holder.stderr.close()


# ---------------------------------------------------------------- the program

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
        # Whole stacks (GLib is built without frame pointers), so that the
        # suppressions can see which library a leak comes from.
        env["ASAN_OPTIONS"] = ":".join(
            part for part in [env.get("ASAN_OPTIONS", ""), "fast_unwind_on_malloc=0"] if part)
        env.update(env_changes or {})
        for name in drop_env:
            env.pop(name, None)
        self.stdout_path = os.path.join(workdir, f"stdout.{id(self)}")
        self.stderr_path = os.path.join(workdir, f"stderr.{id(self)}")
        program = PROGRAM
        if uid is not None:
            # Another user may not reach the checkout (in /root, say): a copy
            # in the work folder, which everybody may read.
            program = os.path.join(tempfile.mkdtemp(prefix="program-", dir=workdir),
                                   os.path.basename(PROGRAM))
            os.chmod(os.path.dirname(program), 0o755)
            shutil.copy(PROGRAM, program)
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
            desktop = Atspi.get_desktop(0)
            desktop.clear_cache()
            for index in range(desktop.get_child_count()):
                candidate = desktop.get_child_at_index(index)
                try:
                    if candidate is not None and candidate.get_process_id() == self.pid:
                        return candidate
                except GLib.Error:
                    continue
            return None

        self._app = wait_until(find, "the program on the accessibility bus")
        return self._app

    def frame(self):
        """The main window's accessible (it exists before it is shown)."""
        return wait_until(lambda: self._child_with_role(Atspi.Role.FRAME), "the main window")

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
        wait_until(lambda: has_state(self.frame(), Atspi.StateType.SHOWING),
                   "the main window showing")
        return window

    def dialog(self, timeout=DEADLINE):
        """Waits for a message dialog and returns it as a Dialog."""

        def find():
            node = self._child_with_role(Atspi.Role.ALERT)
            if node is None or not has_state(node, Atspi.StateType.SHOWING):
                return None
            windows = [w for w in xserver().visible_windows(self.pid) if w.kind == "dialog"]
            if len(windows) != 1:
                return None
            return Dialog(node, windows[0])

        return wait_until(find, "a message dialog", timeout)

    def no_dialog(self):
        return self._child_with_role(Atspi.Role.ALERT) is None and not [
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
        return self.control(Atspi.Role.PUSH_BUTTON, name)

    def click(self, name):
        """A real pointer click in the middle of the named button."""
        node = self.button(name)
        wait_until(lambda: has_state(node, Atspi.StateType.SHOWING), f"button {name} shown")
        click_at(self.wait_main_window().id, *centre(node))

    def enabled(self, name):
        return has_state(self.button(name), Atspi.StateType.SENSITIVE)

    def field(self):
        return self.control(Atspi.Role.TEXT, predicate=lambda node: has_state(
            node, Atspi.StateType.EDITABLE) and has_state(node, Atspi.StateType.SINGLE_LINE))

    def field_text(self):
        return text_of(self.field())

    def set_field(self, text):
        """Puts text into the command field as assistive technology does."""
        if not Atspi.EditableText.set_text_contents(self.field(), text):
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
        bar = self.control(Atspi.Role.STATUS_BAR, predicate=is_status_line)
        panel = bar.get_child_at_index(0)
        if TOOLKIT == 3:
            # GTK 3's panel is named by its text and shows no label of its own.
            return panel.get_name()
        labels = [n for n in descendants(panel) if n.get_role() == Atspi.Role.LABEL]
        return text_of(labels[0])

    def web_caption(self):
        """The web-page button's caption, as assistive technology reads it."""
        button = self.control(Atspi.Role.PUSH_BUTTON,
                              predicate=lambda node: node.get_name().startswith(WEB_CAPTION_PREFIX))
        return button.get_name()

    def sync(self):
        """Returns once the program has handled what reached it before: an
        accessibility request is answered by the same event loop that runs the
        handlers."""
        self.status()


# ---------------------------------------------------------------- the test case base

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


# The exit status of a test file whose every test was skipped.
SKIPPED = 77

# Programs that the toolkit itself starts from PATH (see E2ETestCase.path_with).
TOOLKIT_HELPERS = ["bwrap"]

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


def gtk_modules(*modules):
    """GTK_MODULES for the program: the given modules, and under GTK 2 first
    its accessibility modules (GTK 3 has them built in and ignores the names)."""
    return ":".join([*(["gail", "atk-bridge"] if TOOLKIT == 2 else []), *modules])


def main():
    """Runs the tests of the calling script: --program PATH [--browser PATH] [--probe PATH]."""
    global PROGRAM, BROWSER_STANDIN, WIDGET_PROBE, TOOLKIT
    args = sys.argv[1:]
    rest = [sys.argv[0]]
    while args:
        arg = args.pop(0)
        if arg == "--program":
            PROGRAM = os.path.abspath(args.pop(0))
        elif arg == "--browser":
            BROWSER_STANDIN = os.path.abspath(args.pop(0))
        elif arg == "--probe":
            WIDGET_PROBE = os.path.abspath(args.pop(0))
        else:
            rest.append(arg)
    PROGRAM = PROGRAM or os.environ.get("VENTROBIK")
    if not PROGRAM or not os.access(PROGRAM, os.X_OK):
        sys.exit(f"usage: {sys.argv[0]} --program PATH-OF-VENTROBIK [--browser PATH] "
                 "[--probe PATH]")
    TOOLKIT = toolkit_of(PROGRAM)
    print(f"the program under test: {PROGRAM}, GTK {TOOLKIT}", flush=True)
    _set_child_subreaper()
    result = unittest.main(argv=rest, verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    # Every test of the file skipped (a newer Orca, say): the status that
    # ctest (SKIP_RETURN_CODE) and the package's tests report as skipped, so
    # that a skip is never counted as a pass.
    if result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(SKIPPED)
    sys.exit(0)
