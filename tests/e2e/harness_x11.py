"""The X display through python3-xlib (X, reached through xserver()): the
top-level windows with their pid, title, type, geometry and map state
(Window), the screen's pixels (Image), spare key codes for typing, and closing
a window as a window manager would; pointer clicks and keys through xdotool
(XTEST)."""

import os
import subprocess
import sys
import time

import Xlib.display
import Xlib.error
import Xlib.protocol.event
import Xlib.X

from harness_common import tool
from harness_settings import DEADLINE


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
