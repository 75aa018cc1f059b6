"""The window as a blind user hears it: the screen reader Orca of the release,
German, against the real program, driven only by keys, in one walk through the
window. What Orca says is read from its debug log (the SPEECH OUTPUT lines),
so no sound card and no speech synthesizer are needed.

How Orca runs here
------------------
* As the user that runs the program (GTK 2's accessibility bridge answers its
  own user only), on the test's display and accessibility bus, with a fresh
  home, preferences folder and XDG folders of its own in the work folder.
* Both in German, de_DE.UTF-8, made in the work folder with localedef (the
  machine need not have it). Debian 12 (Orca 43) and 13 (Orca 48) differ in a
  few role names, in how a line read from the instructions ends and in
  whether the status texts the program announces are spoken; the table below
  takes these from VERSIONS and compares words.
* Orca runs once per user: it does not start when it sees another Orca of its
  user (`pgrep -u UID -x orca`), the user's own screen reader, say. So the
  walk's Orca runs in a PID namespace of its own, with a /proc of its own,
  where it sees no process of the machine; it keeps its user, the files (/tmp
  with the buses' sockets included) and the network, so it reaches the
  display and the accessibility bus as before. Killing the namespace's
  starter kills Orca with it.
* Its preferences folder holds an orca-customizations.py, which Orca loads at
  start: it makes the debug log line-buffered (Orca writes it through a
  buffered file and loses the tail when it is killed; SIGTERM it often ignores)
  and sets no speech server factory, so that Orca speaks to no
  speech-dispatcher. Orca logs every utterance before it hands it to a speech
  server, so the log is the same either way. A key pressed twice counts as a
  double press within 2 s instead of 0.5 s: Orca times the presses as it gets
  them, which on a busy machine can be later than the user typed them.
* Orca's keys are those of its desktop layout (orca/desktop_keyboardmap.py):
  Insert is the Orca key, KP_Enter twice with it reads the status bar,
  Insert+KP_Page_Up goes to the bottom line of the flat review.
* The window gets the keyboard focus before Orca starts (there is no window
  manager), so that Orca finds it active and speaks its focused control; the
  message box gets it when it opens, the main window again when it closes, as
  a window manager would do.
* Start runs the stand-in terminal (tests/e2e/standins/xterm), which stays
  until Stop ends it.
"""

import os
import re
import subprocess
import time

import e2e_harness as h

# Orca works slowly on a busy machine; each wait only bounds a step. Its
# start takes longest.
SPEECH_DEADLINE = 45.0
START_DEADLINE = 120.0

CUSTOMIZATIONS = """\
from orca import debug, settings
debug.debugFile.reconfigure(line_buffering=True)
settings.speechServerFactory = None
settings.doubleClickTimeout = 2.0
"""

# An utterance in the log; Orca 48 writes one with a line break on two lines.
SPOKEN = re.compile(r" - SPEECH OUTPUT: '(.*?)' ?[\[{]", re.S)

# What differs between the Orca versions, by major version (Debian 12 has
# Orca 43, Debian 13 Orca 48, Debian testing Orca 51): the German role names,
# which the releases translate differently, how the message box begins, what
# the flat review's bottom line says before the status text, and whether Orca
# speaks the announcements with which the program passes on each new status
# text (Orca 43 does not take them).
VERSIONS = {43: {"button": "Druckknopf", "status bar": "Statusleiste", "alert": "Alarm Information.",
                 "review": "", "announcements": False},
            48: {"button": "Knopf", "status bar": "status bar", "alert": "Alarm Information.",
                 "review": "", "announcements": True},
            51: {"button": "Knopf", "status bar": "status bar", "alert": "Information.",
                 "review": "Statuszeile ", "announcements": True}}


def orca_version():
    """What VERSIONS says of the installed Orca (of the newest version known
    here that is not newer than it), with its major version as "major"."""
    # "43.1"; "Orca version 48.1, AT-SPI2 version: 2.56.2"
    version = subprocess.run([h.tool("orca"), "--version"], capture_output=True, check=True,
                             timeout=h.DEADLINE).stdout.decode()
    major = int(re.search(r"(\d+)\.\d+", version).group(1))
    known = [v for v in VERSIONS if v <= major] or [min(VERSIONS)]
    return dict(VERSIONS[max(known)], major=major)


def words(utterance):
    """An utterance as its words: Orca 43 ends a line it reads with a full
    stop, Orca 48 with its line break; neither counts here."""
    return " ".join(utterance.split()).removesuffix(".")


def german(test):
    """The environment of a German user, whatever the machine's locale: the
    locale de_DE.UTF-8, made in the work folder from the definitions of the
    package locales (LANGUAGE alone does not do: Debian 13's C library
    ignores it under C.UTF-8, and the role names would stay English)."""
    folder = test.folder("locales")
    subprocess.run([h.tool("localedef"), "-i", "de_DE", "-f", "UTF-8",
                    os.path.join(folder, "de_DE.UTF-8")], check=True, timeout=120,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return {"LOCPATH": folder, "LC_ALL": "de_DE.UTF-8", "LANG": "de_DE.UTF-8", "LANGUAGE": "de"}


class Orca:
    """The screen reader, started with its debug log in the work folder."""

    def __init__(self, test, locale):
        prefs = test.folder("orca-prefs")
        with open(os.path.join(prefs, "orca-customizations.py"), "w") as custom:
            custom.write(CUSTOMIZATIONS)
        runtime = test.folder("orca-runtime")
        os.chmod(runtime, 0o700)
        env = dict(os.environ, **locale, HOME=test.folder("orca-home"),
                   XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=test.folder("orca-config"),
                   XDG_DATA_HOME=test.folder("orca-data"), XDG_CACHE_HOME=test.folder("orca-cache"))
        self.log = os.path.join(test.workdir, "orca-debug.log")
        self.output = os.path.join(test.workdir, "orca.out")
        alone = own_pid_namespace()
        probe = subprocess.run([*alone, "true"], capture_output=True, timeout=h.DEADLINE)
        if probe.returncode != 0:
            test.skipTest("no PID namespace of its own for Orca here: "
                          + probe.stderr.decode(errors="replace"))
        with open(self.output, "wb") as out:
            self.process = subprocess.Popen(
                [*alone, h.tool("orca"), "--user-prefs", prefs, "--debug-file", self.log],
                env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        test.addCleanup(h.kill_and_reap, self.process.pid)
        self.heard = 0  # utterances already taken by earlier steps

    def utterances(self):
        if self.process.poll() is not None:
            with open(self.output, encoding="utf-8", errors="replace") as out:
                raise h.ProgramEnded(f"Orca ended with status {self.process.returncode}: "
                                     f"{out.read()[-2000:]}")
        with open(self.log, encoding="utf-8", errors="replace") as log:
            # Without the indentation of the log's continuation lines.
            return [re.sub(r"\n +", "\n", said) for said in SPOKEN.findall(log.read())]

    def mark(self):
        """What Orca says from now on belongs to the next step."""
        self.heard = len(self.utterances())

    def wait_until_quiet(self, quiet=1.0, at_most=10.0):
        """Waits until Orca's log has grown by nothing for `quiet` seconds
        (Orca writes a line every 2 s when idle), `at_most` seconds in all."""
        end = time.monotonic() + at_most
        size, since = os.path.getsize(self.log), time.monotonic()
        while time.monotonic() < end and time.monotonic() - since < quiet:
            time.sleep(0.1)
            if os.path.getsize(self.log) != size:
                size, since = os.path.getsize(self.log), time.monotonic()

    def hear(self, expected, what, timeout=SPEECH_DEADLINE):
        """Waits until Orca has said the expected utterances, in this order,
        since the step began (other utterances may come between, such as the
        echo of a key; an Announced one may come anywhere in the step);
        returns what it said up to the last of them."""
        seen = []

        def said():
            seen[:] = self.utterances()[self.heard:]
            position = end = 0
            for wanted in expected:
                start = 0 if isinstance(wanted, Announced) else position
                # One utterance, or a few in a row: Orca 51 says the field's
                # text and "ausgewählt" apart, where 43 and 48 say them as one.
                found = next((j for i in range(start, len(seen))
                              for j in range(i + 1, min(i + 3, len(seen)) + 1)
                              if matches(wanted, " ".join(map(words, seen[i:j])))), None)
                if found is None:
                    return None
                end = max(end, found)
                if not isinstance(wanted, Announced):
                    position = found
            return end

        try:
            end = h.wait_until(said, what, timeout, interval=0.1)
        except AssertionError as error:
            raise AssertionError(f"{error}\n  wanted: {expected}\n  Orca said: {seen}") from None
        self.heard += end
        return seen[:end]


class Announced(str):
    """An announced status text: Orca speaks it before or after what it says
    of the focus, as its events come."""


def matches(wanted, utterance):
    if isinstance(wanted, re.Pattern):
        return wanted.fullmatch(words(utterance)) is not None
    return words(wanted) == words(utterance)


def own_pid_namespace():
    """The words that run a command in a PID namespace of its own, with its own
    /proc, under the same user; killing the first word's process (unshare)
    kills the command with it."""
    unshare = h.tool("unshare")
    alone = [unshare, "--pid", "--fork", "--mount-proc", "--kill-child", "--"]
    if os.geteuid() == 0:
        return alone
    # Other users: a user namespace where we are root makes the namespaces,
    # and the command runs in a nested one under our own ids again, since D-Bus
    # authenticates a client by the uid it claims (as the program does, see
    # e2e_harness.PrivateTmp).
    return [alone[0], "--map-root-user", *alone[1:], unshare, "--user",
            f"--map-user={os.geteuid()}", f"--map-group={os.getegid()}", "--"]


def give_focus(window_id):
    """Gives the window the keyboard focus, as a window manager would."""
    h.xdotool("windowfocus", "--sync", window_id)
    return True


def keys(*names):
    """Keys to the window with the focus, as the user types them."""
    h.xdotool("key", "--delay", 20, *names)


class OrcaWalk(h.E2ETestCase):
    def test_what_orca_says_on_a_walk_through_the_window(self):
        self.control_file("hold")  # the stand-in terminal stays until Stop
        locale = german(self)
        program = self.start(env=locale, path=self.path_with("chmod", first=["xterm"]))
        window = program.wait_main_window()
        give_focus(window.id)
        h.wait_until(lambda: h.has_state(program.frame(), h.Atspi.StateType.ACTIVE),
                     "the main window active")
        web = program.web_caption()
        status = "Ende / Abbruch angefordert."
        version = orca_version()
        button = version["button"]

        takes_announcements = version["announcements"]

        def announced(text):
            """A new status text, as far as Orca speaks it."""
            return [Announced(text)] if takes_announcements else []

        def with_hint(name, hint):
            """What Orca says for a button with a tooltip as the focus comes to it."""
            return [f"{name} {button}.", hint]

        orca = Orca(self, locale)

        def message_box_focused():
            boxes = [w for w in h.xserver().visible_windows(program.pid) if w.kind == "dialog"]
            if boxes:
                give_focus(boxes[0].id)
            return boxes

        def message_box_closed():
            """Return on the box's focus, OK, closed it; the window gets the focus back."""
            if any(w.kind == "dialog" for w in h.xserver().visible_windows(program.pid)):
                return False
            return give_focus(window.id)

        status_keys = ["Insert+KP_Enter", "Insert+KP_Enter"]
        # (what, keys, then, what Orca says). `then` runs after the keys.
        walk = [
            ("the first focus", [], None, [f"Start Befehl {button}."]),
            ("the field with its label", ["Tab"], None,
             ["Befehl: Text.", "sudo fwupdmgr refresh ausgewählt.", "auszuführender Befehl."]),
            ("the instructions from their first line", ["Tab"], None,
             ["Anleitung nur lesbar Text.", " Das Programm ist eine stark vereinfachte GUI."]),
            ("preset 1", ["Tab"], None, with_hint(
                "sudo apt install fwupdate",
                'Befehl installiert das Paket "fwupdate" (evtl. schon vorinstalliert).')),
            ("preset 2", ["Tab"], None, with_hint(
                "sudo fwupdmgr get-devices",
                "Befehl zeigt alle erkannten, angeschlossenen Geräte an.")),
            ("preset 3", ["Tab"], None, with_hint(
                "sudo fwupdmgr get-updates & sudo fwupdmgr update",
                "Befehl aktualisiert die erkannte Hardware.")),
            ("preset 4", ["Tab"], None, with_hint(
                "sudo fwupdmgr refresh", "Befehl aktualisiert Firmwaredatenbank.")),
            ("the web-page button", ["Tab"], None,
             with_hint(web, "Aufruf Vendor Firmware Service mit Firefox.")),
            ("Tab wraps to Start", ["Tab"], None, [f"Start Befehl {button}."]),
            # Empties the field (Tab selects its text) and goes back to Start.
            ("the field again", ["Tab"], None, ["Befehl: Text."]),
            ("Start again", ["BackSpace", "shift+Tab"], None, [f"Start Befehl {button}."]),
            # The alert and its text. Orca 48 now and then presents the alert
            # before GTK puts the focus on OK, and then does not name the
            # button; that Return below closes the box shows where the focus is.
            ("the message box of Start with an empty field", ["Return"], message_box_focused,
             [version["alert"], "Fehler: Kein Befehl eingegeben!"]),
            # Closing the box makes the script anew, and the status text is the
            # start-up message again.
            ("the focus after the message box", ["Return"], message_box_closed,
             [f"Start Befehl {button}."] + announced(h.STARTUP_STATUS)),
            # A preset fills the field; Start opens the terminal and enables Stop.
            ("back to the web-page button", ["shift+Tab"], None, [f"{web} {button}."]),
            ("back to preset 4", ["shift+Tab"], None, [f"sudo fwupdmgr refresh {button}."]),
            # A user hears an announced status text out before the next key:
            # a key that moves the focus at once cuts it short, and Orca drops
            # an announcement that comes less than 0.1 s after the program's
            # previous one (its filter against floods of events of one type
            # from one program; its log: "Ignoring object:announcement due to
            # multiple instances in short time"), which a walk pressing on at
            # machine speed met after Start and after Stop. So the choice and
            # Start each have a step of their own, and the walk waits until
            # Orca is quiet after an announcement (see below).
            ("preset 4 chosen", ["space"], None,
             announced('Befehl "sudo fwupdmgr refresh" gewählt.')),
            ("on to Start", ["Tab", "Tab"], None, [f"Start Befehl {button}."]),
            ("Start", ["Return"], None, announced(h.STARTED_STATUS)),
            ("on to the field", ["Tab"], None, ["Befehl: Text."]),
            ("Stop, enabled by Start", ["Tab"], None, [f"Ende / Abbruch {button}."]),
            ("the focus after Stop", ["Return"], None,
             [f"Start Befehl {button}."] + announced(status)),
            ("the status line on request", status_keys, None,
             [f"Statuszeile {version['status bar']}.", status]),
            # The bottom line of the flat review: the status text (its panel and
            # the panel's label each give it) and no empty status bar after it.
            ("the bottom line of the flat review", ["Insert+KP_Page_Up"], None,
             [re.compile(rf"{version['review']}{re.escape(words(status))}"
                         rf"(\. {re.escape(words(status))})*")]),
        ]
        # Steps that Orca 48 now and then leaves unsaid, with the keys that a
        # user presses then, and how often. It takes the second press of a
        # double press for a first one now and then (when the window's focus
        # events come between them): a user presses once more. When the
        # message box has gone before it handles the Return that closed it, it
        # moves its focus to Start without saying so (its log: "Changing locus
        # of focus from [frame …] to [button: 'Start Befehl']. Notify: False"):
        # a user asks where the focus is (KP_Enter, "where am I"), and Orca says it.
        # What Orca said after the step's first keys still counts then: an
        # announcement comes once, from those keys.
        again = {"the status line on request": (status_keys, 2),
                 "the focus after the message box": (["KP_Enter"], 1)}
        unknown = set(again) - {step[0] for step in walk}
        self.assertFalse(unknown, "steps asked again that the walk does not have")
        started = time.monotonic()
        heard = []
        # Each step builds on the one before: the walk ends at the first that fails.
        # A step that expects nothing (an announcement, where Orca takes none)
        # only presses its keys.
        for what, names, then, expected in walk:
            if not expected:
                keys(*names)
                continue
            keys_again, tries_again = again.get(what, ([], 0))
            for attempt in range(tries_again + 1):
                pressed = names if attempt == 0 else keys_again
                if pressed and attempt == 0:
                    orca.mark()
                if pressed:
                    keys(*pressed)
                if then is not None and attempt == 0:
                    h.wait_until(then, f"{what}: ready")
                timeout = START_DEADLINE if not heard else SPEECH_DEADLINE
                if attempt < tries_again:
                    timeout = 15.0
                try:
                    said = orca.hear(expected, what, timeout)
                    heard.append((what if attempt == 0 else f"{what}, asked again", said))
                    if len(heard) == 1 or any(isinstance(w, Announced) for w in expected):
                        # Orca sets itself up for the program's window after
                        # its first words there; a key pressed meanwhile may
                        # come and go unheard. An announced text a user hears
                        # to its end. Either way a user waits until it is quiet.
                        orca.wait_until_quiet()
                    break
                except AssertionError as error:
                    if attempt < tries_again:
                        continue
                    # An Orca newer than those known here may say things otherwise:
                    # shown, as the formatting check shows a newer clang-format's.
                    if version["major"] > max(VERSIONS):
                        self.skipTest(f"Orca {version['major']} is newer than the versions "
                                      f"this walk knows ({', '.join(map(str, VERSIONS))}); "
                                      f"it differs at {error}")
                    raise
        print(f"\nthe walk took {time.monotonic() - started:.1f} s; Orca said:")
        for what, said in heard:
            print(f"  {what}: {said}")


if __name__ == "__main__":
    h.main()
