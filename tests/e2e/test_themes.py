"""The window under the themes that Debian's desktops bring for the toolkit
that the program links (a table of GTK 2 themes, one of GTK 3 themes), one
run of the real program per theme, read from the screen's pixels, from its
widgets (through the GTK module of widget_probe.cpp) and through AT-SPI.

For each theme of the table it checks that
* the three stored colours show: the green panel, the cream instructions and
  the sky-blue web-page button, whose face keeps a shade of its colour under
  the pointer and while pressed and shows the keyboard focus;
* text on those colours reads: the darkest or brightest pixel of the label on
  the panel, of the web-page button's caption and of the instructions has a
  contrast of at least 4.5:1 to the colour behind it (WCAG relative luminance);
* text fits: no label is allocated less than its text needs (a label that
  ends a long text with an ellipsis only in height), the command field shows
  its text whole, all instruction lines are in view;
* the window, the panel and the buttons keep their stored sizes, and the status
  bar is 21 px high at the bottom unless the system font needs more; then it
  grows upwards as far as Start and Stop, and the window grows by the rest;
* a status text that the panel cuts short is the status bar's tooltip, and
  only then; AT-SPI reads it whole;
* AT-SPI names the command field after the label "Befehl:", which labels it,
  and names the instructions and the status bar.

At the end it prints the figures of every theme as a table.
"""

import collections
import glob
import json
import os
import re
import signal
import subprocess

import e2e_harness as h
import presets_table as t

THEMES = "/usr/share/themes"
# The Debian packages that bring the themes and engines of the table (see
# debian/tests/control). Debian testing dropped some: arc-theme,
# breeze-gtk-theme and greybird-gtk-theme there carry no GTK 2 theme any more,
# and gtk2-engines-murrine is gone. A row that needs what the release does not
# ship is skipped with the reason, as its users will not have that theme either.
THEME_PACKAGES = {"Adwaita": "gnome-themes-extra", "Adwaita-dark": "gnome-themes-extra",
                  "Arc": "arc-theme", "Arc-Dark": "arc-theme",
                  "Breeze": "breeze-gtk-theme", "Breeze-Dark": "breeze-gtk-theme",
                  "Clearlooks": "gtk2-engines", "Greybird": "greybird-gtk-theme",
                  "HighContrast": "gnome-themes-extra"}
ENGINE_PACKAGES = {"murrine": "gtk2-engines-murrine", "pixmap": "gtk2-engines-pixbuf",
                   "adwaita": "gnome-themes-extra", "clearlooks": "gtk2-engines"}
# GTK 2: (row, theme folder or None for GTK's built-in look, system font or None)
GTK2_MATRIX = [
    ("default", None, None),
    ("Adwaita", "Adwaita", None),
    ("Adwaita-dark", "Adwaita-dark", None),
    ("Arc", "Arc", None),
    ("Arc-Dark", "Arc-Dark", None),
    ("Breeze", "Breeze", None),
    ("Breeze-Dark", "Breeze-Dark", None),
    ("Clearlooks", "Clearlooks", None),
    ("Greybird", "Greybird", None),
    ("HighContrast", "HighContrast", None),
    ("default, Sans 18", None, "Sans 18"),
    ("Adwaita-dark, Sans 14", "Adwaita-dark", "Sans 14"),
    ("default, Sans 26", None, "Sans 26"),  # a status bar higher than the room below Start
]
# GTK 3 has Adwaita (its default look, also as its dark variant) and the high
# contrast themes built in; the others are folders with a gtk-3.0/gtk.css,
# brought by the packages of GTK3_THEME_PACKAGES. Arc, Breeze and Greybird
# carry a GTK 3 theme in every release.
GTK3_BUILT_IN = {"Adwaita", "HighContrast", "HighContrastInverse"}
GTK3_THEME_PACKAGES = {"Arc": "arc-theme", "Arc-Dark": "arc-theme",
                       "Breeze": "breeze-gtk-theme", "Breeze-Dark": "breeze-gtk-theme",
                       "Greybird": "greybird-gtk-theme", "Numix": "numix-gtk-theme",
                       "Yaru": "yaru-theme-gtk"}
# GTK 3: (row, GTK_THEME (name[:variant]), system font or None)
GTK3_MATRIX = [
    ("Adwaita", "Adwaita", None),
    ("Adwaita-dark", "Adwaita:dark", None),
    ("HighContrast", "HighContrast", None),
    ("HighContrastInverse", "HighContrastInverse", None),
    ("Arc", "Arc", None),
    ("Arc-Dark", "Arc-Dark", None),
    ("Breeze", "Breeze", None),
    ("Breeze-Dark", "Breeze-Dark", None),
    ("Greybird", "Greybird", None),
    ("Numix", "Numix", None),
    ("Yaru", "Yaru", None),
    ("Adwaita, Sans 18", "Adwaita", "Sans 18"),
    ("Adwaita-dark, Sans 14", "Adwaita:dark", "Sans 14"),
    ("Adwaita, Sans 26", "Adwaita", "Sans 26"),  # a status bar higher than the room below Start
]

GREEN, CREAM, SKY_BLUE = (0xC0, 0xDC, 0xC0), (0xFF, 0xFB, 0xF0), (0xA6, 0xCA, 0xF0)
CLIENT = (891, 356)
PANEL = (16, 0, 864, 336)  # left, top, width, height in the window
PLACES = {  # in the panel: the buttons by the start of their captions
    h.WEB_CAPTION_PREFIX: (24, 25, 424, 25),
    "sudo apt install": (240, 72, 208, 25),
    "sudo fwupdmgr get-devices": (240, 112, 208, 25),
    "sudo fwupdmgr refresh": (240, 152, 208, 25),
    "sudo fwupdmgr get-updates": (80, 192, 368, 25),
    "Start Befehl": (80, 288, 112, 25),
    "Ende / Abbruch": (336, 288, 112, 25),
    "GtkEntry": (80, 249, 368, 23),
    "GtkTextView": (464, 25, 376, 247),
}
STATUS_HEIGHT = 21
STATUS_PANEL_WIDTH = 800  # the status bar's first panel, at its left end
LOWEST_BOTTOM = 288 + 25  # of the controls in the window: Start and Stop
LABEL = "Befehl:"
STATE_NORMAL, STATE_ACTIVE, STATE_PRELIGHT = 0, 1, 2


def luminance(rgb):
    """WCAG 2 relative luminance of an sRGB colour."""
    def linear(channel):
        c = channel / 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    red, green, blue = map(linear, rgb)
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


def contrast(a, b):
    light, dark = sorted((luminance(a), luminance(b)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


def hexcolour(rgb):
    return "#%02X%02X%02X" % tuple(rgb)


def commonest(pixels):
    return collections.Counter(pixels).most_common(1)[0][0]


def is_shade(colour, base):
    """True when colour is base mixed with some white or black (5 to 60 %)."""
    for target in ((255, 255, 255), (0, 0, 0)):
        for percent in range(5, 61):
            mixed = [b + (t - b) * percent / 100 for b, t in zip(base, target)]
            if all(abs(c - m) <= 3 for c, m in zip(colour, mixed)):
                return True
    return False


def installed_version(package):
    """The installed version of a Debian package, or None."""
    result = subprocess.run(["dpkg-query", "-W", "-f", "${Status} ${Version}", package],
                            capture_output=True, text=True, check=False)
    words = result.stdout.split()
    return words[-1] if result.returncode == 0 and words[:3] == ["install", "ok", "installed"] \
        else None


def release_has(package):
    """Whether the release's package lists offer the package at all."""
    result = subprocess.run(["apt-cache", "policy", package], capture_output=True, text=True,
                            check=False)
    return re.search(r"Candidate: [^(\s]", result.stdout) is not None


def engines_of(theme):
    """The GTK 2 engines that a theme's rc files name."""
    engines = set()
    for folder, _, files in os.walk(os.path.join(THEMES, theme, "gtk-2.0")):
        for name in files:
            if name.endswith("rc"):
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as rc:
                    engines.update(re.findall(r'^\s*engine\s+"([^"]+)"', rc.read(), re.M))
    return engines


def why_not_shipped_gtk3(theme):
    """Why the release cannot show a GTK 3 theme (name[:variant]), or None where
    it can. Fails where the release has the theme but the machine lacks it."""
    name = theme.split(":")[0]
    if name in GTK3_BUILT_IN:
        return None
    package = GTK3_THEME_PACKAGES[name]
    if os.path.exists(os.path.join(THEMES, name, "gtk-3.0", "gtk.css")):
        return None
    version = installed_version(package)
    if version is not None:
        return f"{package} {version} has no GTK 3 theme {name}"
    if not release_has(package):
        return f"the release has no {package}"
    raise AssertionError(f"theme {name}: {package} is not installed (scripts/deps.sh test)")


def why_not_shipped(theme):
    """Why the release cannot show a GTK 2 theme, or None where it can. Fails
    where the release has what the theme needs but the machine lacks it."""
    package = THEME_PACKAGES[theme]
    if not os.path.exists(os.path.join(THEMES, theme, "gtk-2.0", "gtkrc")):
        version = installed_version(package)
        if version is None:
            raise AssertionError(f"theme {theme}: {package} is not installed (scripts/deps.sh test)")
        return f"{package} {version} has no GTK 2 theme {theme}"
    for engine in sorted(engines_of(theme)):
        if glob.glob(f"/usr/lib/*/gtk-2.0/2.10.0/engines/lib{engine}.so"):
            continue
        engine_package = ENGINE_PACKAGES.get(engine, f"the {engine} engine")
        if engine in ENGINE_PACKAGES and not release_has(engine_package):
            return f"the release has no {engine_package} (GTK 2 engine {engine})"
        raise AssertionError(f"theme {theme}: GTK 2 engine {engine} is missing: install "
                             f"{engine_package} (scripts/deps.sh test)")
    return None


class Widgets:
    """One report of widget_probe: the widgets of the main window in tree order,
    each a dict with its "parent" (index) added."""

    def __init__(self, report):
        self.all = []
        window = None
        stack = []
        for widget in report["widgets"]:
            if widget["depth"] == 0:
                window = widget if widget.get("title") == h.TITLE else None
            if window is None:
                continue
            del stack[widget["depth"]:]
            widget["parent"] = stack[-1] if stack else None
            stack.append(len(self.all))
            self.all.append(widget)
        if not self.all:
            raise AssertionError("the report holds no main window")

    def window(self):
        return self.all[0]

    def below(self, widget):
        """The widget's descendants."""
        index = self.all.index(widget)
        result = []
        for w in self.all[index + 1:]:
            if w["depth"] <= widget["depth"]:
                break
            result.append(w)
        return result

    def first(self, kind, **fields):
        for widget in self.all:
            if widget["type"] == kind and all(widget.get(k) == v for k, v in fields.items()):
                return widget
        raise LookupError(f"no {kind} with {fields}")

    def button(self, caption_start):
        for widget in self.all:
            if widget["type"] == "GtkButton":
                labels = [w for w in self.below(widget) if w["type"] == "GtkLabel"]
                if labels and labels[0]["text"].startswith(caption_start):
                    return widget, labels[0]
        raise LookupError(f"no button {caption_start!r}")

    def panel(self):
        return self.first("GtkEventBox")

    def status_bar(self):
        """The status bar (the box of the panel and, under GTK 2, the grip) and its
        first panel's label."""
        bar = self.first("GtkStatusbar")
        box = self.all[bar["parent"]]
        label = [w for w in self.below(bar) if w["type"] == "GtkLabel"][0]
        return box, bar, label

    def labels(self):
        return [w for w in self.all if w["type"] == "GtkLabel" and w["mapped"] and w["text"]]


class Run:
    """The program under one theme, with the probe loaded."""

    def __init__(self, program, report_path):
        self.program, self.report_path = program, report_path

    def widgets(self, until=None, what="the widgets"):
        """A fresh report; with `until`, the first report for which until(widgets) holds."""
        def fresh():
            if os.path.exists(self.report_path):
                os.unlink(self.report_path)
            self.program.check_running()
            os.kill(self.program.pid, signal.SIGUSR1)
            h.wait_until(lambda: os.path.exists(self.report_path), "the probe's report",
                         timeout=10)
            with open(self.report_path, encoding="utf-8") as report:
                widgets = Widgets(json.load(report))
            return widgets if until is None or until(widgets) else None
        return h.wait_until(fresh, what)

    @staticmethod
    def shot(widget, inset=0):
        return h.xserver().capture(widget["x"] + inset, widget["y"] + inset,
                                   widget["w"] - 2 * inset, widget["h"] - 2 * inset)


def text_contrast(image, background):
    """The contrast to the background of the pixel that differs most from it:
    a glyph's core pixels have the text's own colour."""
    return max(contrast(pixel, background) for pixel in set(image.pixels()))


COLUMNS = ["panel", "memo", "web button", "hover", "pressed", "focus", "lowest contrast",
           "texts cut", "status bar"]


class ThemeMatrix(h.E2ETestCase):
    figures = {}

    @classmethod
    def tearDownClass(cls):
        if not cls.figures:
            return
        rows = [["theme", *COLUMNS]] + [[row, *(str(f.get(c, "?")) for c in COLUMNS)]
                                        for row, f in cls.figures.items() if "not run" not in f]
        widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
        lines = ["  ".join(cell.ljust(width) for cell, width in zip(r, widths)) for r in rows]
        skipped = [f"  {row}: {f['not run']}" for row, f in cls.figures.items() if "not run" in f]
        if skipped:
            lines += ["", "Not run, since this release does not ship the theme:", *skipped]
        print(f"\nFigures per GTK {h.TOOLKIT} theme:\n" + "\n".join(lines), flush=True)

    def gtk2_look(self, theme, font):
        """The environment that gives a GTK 2 program the theme and the font."""
        files = []
        if theme is not None:
            files.append(os.path.join(THEMES, theme, "gtk-2.0", "gtkrc"))
        # Always one file of our own, so that no gtkrc of the machine or the user counts.
        own = os.path.join(self.workdir, "font.gtkrc")
        with open(own, "w", encoding="utf-8") as rc:
            if font is not None:
                rc.write(f'gtk-font-name = "{font}"\n')
        files.append(own)
        return {"GTK2_RC_FILES": ":".join(files)}

    def gtk3_look(self, theme, font):
        """The environment that gives a GTK 3 program the theme and the font:
        GTK_THEME, and a settings.ini of our own in place of the user's. It
        turns the themes' transitions off (as a user may), so that a face is
        shot in its state, not on the way there."""
        config = os.path.join(self.workdir, "config")
        os.makedirs(os.path.join(config, "gtk-3.0"), exist_ok=True)
        with open(os.path.join(config, "gtk-3.0", "settings.ini"), "w", encoding="utf-8") as ini:
            ini.write("[Settings]\ngtk-enable-animations = false\n" +
                      (f"gtk-font-name = {font}\n" if font else ""))
        return {"GTK_THEME": theme, "XDG_CONFIG_HOME": config}

    def test_each_theme(self):
        if h.WIDGET_PROBE is None:
            self.fail("the widget probe was not given (--probe PATH)")
        matrix, shipped, look = {
            2: (GTK2_MATRIX, why_not_shipped, self.gtk2_look),
            3: (GTK3_MATRIX, why_not_shipped_gtk3, self.gtk3_look)}[h.TOOLKIT]
        for row, theme, font in matrix:
            with self.subTest(row):
                reason = None if theme is None else shipped(theme)
                if reason is not None:
                    self.figures[row] = {"not run": reason}
                    self.skipTest(reason)
                self.figures[row] = {}
                self.check_theme(row, look(theme, font), self.figures[row])

    def check_theme(self, row, look, figures):
        report = os.path.join(self.record, "widgets.json")
        program = self.start(
            path=self.path_with("chmod", first=["xterm"]),
            env={**look, "VENTROBIK_PROBE_REPORT": report,
                 "GTK_MODULES": h.gtk_modules(h.WIDGET_PROBE)})
        program.wait_main_window()
        run = Run(program, report)
        widgets = run.widgets()

        # Each part on its own, so that one fault does not hide the figures of the others.
        parts = [("places", lambda: self.check_places(widgets, figures)),
                 ("colours", lambda: self.check_colours_and_contrast(widgets, figures)),
                 ("fit", lambda: self.check_text_fits(widgets, figures)),
                 ("tooltip", lambda: self.check_status_tooltip(widgets, program.status())),
                 ("feedback", lambda: self.check_button_feedback(run, program, figures)),
                 ("names", lambda: self.check_accessible_names(program))]
        for name, part in parts:
            with self.subTest(row, part=name):
                part()

        # The start message is longer than the status panel at every size of
        # the system font here; a preset's message is not.
        program.click("Start Befehl")
        h.wait_equal(program.status, h.STARTED_STATUS, "the start message")
        widgets = run.widgets(lambda w: w.status_bar()[2]["text"] == h.STARTED_STATUS)
        self.assertTrue(widgets.status_bar()[2]["ellipsized"], "the start message fits?")
        self.check_status_tooltip(widgets, program.status())
        self.check_text_fits(widgets, {})
        self.check_places(widgets, {})  # a long text widens nothing
        program.click(t.REFRESH.face)
        h.wait_equal(program.status, t.REFRESH.status, "the preset's message")
        widgets = run.widgets(lambda w: w.status_bar()[2]["text"] == program.status())
        self.assertFalse(widgets.status_bar()[2]["ellipsized"])
        self.check_status_tooltip(widgets, program.status())

        program.close_main_window()
        self.assertExitsZero(program)

    # -------- the parts

    def check_places(self, widgets, figures):
        window = widgets.window()
        box, bar, label = widgets.status_bar()
        # The window is higher only by what a high status bar would otherwise cover.
        missing = max(0, box["h"] - (CLIENT[1] - LOWEST_BOTTOM))
        self.assertEqual((window["w"], window["h"]), (CLIENT[0], CLIENT[1] + missing))
        panel = widgets.panel()
        self.assertEqual((panel["x"] - window["x"], panel["y"] - window["y"], panel["w"],
                          panel["h"]), PANEL)
        for name, place in PLACES.items():
            widget = widgets.first(name) if name.startswith("Gtk") else widgets.button(name)[0]
            self.assertEqual((widget["x"] - panel["x"], widget["y"] - panel["y"], widget["w"],
                              widget["h"]), place, name)
        figures["status bar"] = f"{box['h']} px, text {label['h']}/{label['need_h']}"
        # 21 px unless the panel itself asks for more; the bottom edge stays,
        # and no control is covered.
        self.assertEqual(box["h"], max(STATUS_HEIGHT, bar["req_h"]), box)
        # ... and the panel asks for no more than its text and its frame need.
        self.assertLessEqual(box["h"], max(STATUS_HEIGHT, label["need_h"] + 4),
                             "a status bar higher than its text needs")
        self.assertEqual(box["y"] + box["h"], window["y"] + window["h"])
        self.assertGreaterEqual(box["y"] - window["y"], LOWEST_BOTTOM)
        self.assertEqual(box["w"], window["w"])
        self.assertEqual((bar["x"] - box["x"], bar["w"]), (0, STATUS_PANEL_WIDTH),
                         "the status panel's place and width")

    def check_colours_and_contrast(self, widgets, figures):
        panel = widgets.panel()
        memo = widgets.first("GtkTextView")
        web, web_label = widgets.button(h.WEB_CAPTION_PREFIX)
        label = widgets.first("GtkLabel", text=LABEL)
        seen = {
            "panel": commonest(Run.shot(panel).pixels()),
            "memo": commonest(Run.shot(memo).pixels()),
            "web button": commonest(Run.shot(web, inset=3).pixels()),
        }
        figures.update((name, hexcolour(colour)) for name, colour in seen.items())
        # Text on a stored colour: the label on the panel, the caption on the
        # web-page button, the instructions on their cream.
        texts = {
            "label": (Run.shot(label), GREEN),
            "web caption": (Run.shot(web_label), SKY_BLUE),
            "memo text": (Run.shot(memo), CREAM),
        }
        ratios = {}
        for name, (image, background) in texts.items():
            ratios[name] = text_contrast(image, background)
        lowest = min(ratios, key=ratios.get)
        figures["lowest contrast"] = f"{ratios[lowest]:.2f} {lowest}"
        self.assertEqual(seen, {"panel": GREEN, "memo": CREAM, "web button": SKY_BLUE})
        for name, ratio in ratios.items():
            self.assertGreaterEqual(ratio, 4.5, f"contrast of the {name}")

    def check_text_fits(self, widgets, figures):
        cut = []
        for label in widgets.labels():
            short_h = label["h"] < label["need_h"]
            short_w = label["w"] < label["need_w"] and not label["ellipsizes"]
            if short_h or short_w:
                cut.append(f"{label['text'][:12]!r} {label['w']}x{label['h']} of "
                           f"{label['need_w']}x{label['need_h']}")
        entry = widgets.first("GtkEntry")
        if entry["area_h"] < entry["need_h"] or entry["area_w"] < entry["need_w"]:
            cut.append(f"field {entry['area_w']}x{entry['area_h']} of "
                       f"{entry['need_w']}x{entry['need_h']}")
        memo = widgets.first("GtkTextView")
        if memo["content_h"] > memo["visible_h"]:
            cut.append(f"instructions {memo['visible_h']} of {memo['content_h']} px")
        figures["texts cut"] = f"{len(cut)}: {cut[0]}" if cut else "0"
        self.assertEqual(cut, [], "texts that do not fit")

    def check_status_tooltip(self, widgets, status_text):
        box, _, label = widgets.status_bar()
        self.assertEqual(label["text"], status_text)  # AT-SPI reads the whole text
        tooltips = {w["tooltip"] for w in [box, *widgets.below(box)] if w["tooltip"]}
        expected = {status_text} if label["ellipsized"] else set()
        self.assertEqual(tooltips, expected, "the status bar's tooltip")

    def check_button_feedback(self, run, program, figures):
        widgets = run.widgets()
        web, _ = widgets.button(h.WEB_CAPTION_PREFIX)
        node = program.button(program.web_caption())
        x, y = h.centre(node)
        window = program.wait_main_window()

        def face(state, what, before):
            """The button's commonest colour once it is in the state and has
            been painted so: the toolkit paints a new state at its next frame,
            which on a slow machine comes well after the state. Waits a while
            for a colour other than the one before; the checks below tell
            what is wrong if none comes."""
            w = run.widgets(lambda ws: ws.button(h.WEB_CAPTION_PREFIX)[0]["state"] == state,
                            what)
            button = w.button(h.WEB_CAPTION_PREFIX)[0]
            seen = []

            def painted():
                seen.append(commonest(Run.shot(button, inset=3).pixels()))
                return seen[-1] != before

            try:
                h.wait_until(painted, f"{what}, painted", timeout=5)
            except AssertionError:
                pass
            return seen[-1]

        h.xdotool("windowraise", window.id, "mousemove", "--sync", x, y)
        hover = face(STATE_PRELIGHT, "the web-page button under the pointer", SKY_BLUE)
        h.xdotool("mousedown", 1)
        try:
            pressed = face(STATE_ACTIVE, "the web-page button pressed", hover)
        finally:
            # Released outside the button: no click. (Not at 0, 0, where the
            # harness's clicks start and wait for the pointer to arrive.)
            h.xdotool("mousemove", "--sync", 5, 5, "mouseup", 1)
        normal = face(STATE_NORMAL, "the web-page button at rest", pressed)
        figures["hover"], figures["pressed"] = hexcolour(hover), hexcolour(pressed)

        before = Run.shot(web, inset=2)
        h.xdotool("windowfocus", "--sync", window.id)
        h.Atspi.Component.grab_focus(node)
        # A key, as a keyboard user's: GTK 3 shows the focus only in a window
        # that has had a key press since the last click (GTK 2 always).
        h.press_keys(window.id, "shift")
        widgets = run.widgets(lambda ws: ws.button(h.WEB_CAPTION_PREFIX)[0]["focus"],
                              "the focus on the web-page button")
        after = Run.shot(widgets.button(h.WEB_CAPTION_PREFIX)[0], inset=2)
        changed = [b for a, b in zip(before.pixels(), after.pixels()) if a != b]
        focus_contrast = max((contrast(p, normal) for p in changed), default=1.0)
        figures["focus"] = f"{focus_contrast:.1f}:1"

        for name, colour in (("under the pointer", hover), ("pressed", pressed)):
            self.assertTrue(is_shade(colour, SKY_BLUE) and colour != SKY_BLUE,
                            f"web-page button {name}: {hexcolour(colour)}")
        self.assertNotEqual(hover, pressed)
        self.assertEqual(normal, SKY_BLUE)
        self.assertGreaterEqual(focus_contrast, 3.0, "the focus indicator")

    def check_accessible_names(self, program):
        field = program.field()
        self.assertEqual(field.get_name(), LABEL)
        labelled_by = [relation for relation in field.get_relation_set()
                       if relation.get_relation_type() == h.Atspi.RelationType.LABELLED_BY]
        self.assertEqual(len(labelled_by), 1)
        targets = [labelled_by[0].get_target(i) for i in range(labelled_by[0].get_n_targets())]
        self.assertEqual([(t.get_role(), t.get_name()) for t in targets],
                         [(h.Atspi.Role.LABEL, LABEL)])
        memo = program.control(h.Atspi.Role.TEXT, predicate=lambda n: not h.has_state(
            n, h.Atspi.StateType.SINGLE_LINE))
        self.assertEqual(memo.get_name(), "Anleitung")
        bar = program.control(h.Atspi.Role.STATUS_BAR, predicate=h.is_status_line)
        self.assertEqual(bar.get_name(), "Statuszeile")


if __name__ == "__main__":
    h.main()
