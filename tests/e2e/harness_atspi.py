"""The accessibility bus (AT-SPI): connecting this process to it
(setup_accessibility(), which also imports the bindings; Atspi and GLib are
None until then, so other modules read them as harness_atspi.Atspi at the time
of use), handling its events (pump), and the few look-ups the tests need on a
node: its descendants, states, text and place on the screen."""

import os

import harness_settings as settings


# Our own few look-ups on the AT-SPI bindings, not dogtail: tried, it left the
# harness no shorter (its clicks, positions and cached states do not fit here, so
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
    panel_role = Atspi.Role.FILLER if settings.TOOLKIT == 3 else Atspi.Role.STATUS_BAR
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
