"""The world of the preset tests (test_presets.py): the real fwupd daemon with
its test device, an ordinary user whose sudo asks for a password, apt, and the
real xterm, all inside the private mount namespace of a test (see
e2e_harness.PrivateTmp), so that nothing of the machine changes.

What the namespace gets on top of its private /tmp
--------------------------------------------------
* /var/lib, /var/cache, /var/log and /run: overlays whose upper layer is a
  tmpfs (in the test's work folder, mounted only inside). The machine's
  content shows through; whatever the test's processes write (sudo's
  timestamps, apt's locks and caches, fwupd's files) stays in the tmpfs.
* /run/dbus, /var/lib/fwupd and /var/cache/fwupd: fresh tmpfs, so the daemon
  starts without history, cache or metadata of the machine's.
* /etc/fwupd: a private copy: fwupd.conf with TestDevices=true (the test
  device "Integrated Webcam" at 1.2.2; the local remote fwupd-tests of the
  package fwupd-tests offers 1.2.3 and 1.2.4), and every remote that fetches
  over the network disabled.
* /etc/passwd, /etc/group, /etc/shadow and /etc/sudoers.d: private copies with
  one more user (USER, PASSWORD) whose sudo rule asks for the password.
* Its own system bus (`dbus-daemon --system`) and its own fwupd daemon
  (/usr/libexec/fwupd/fwupd), started inside, ended by pid.

The program runs as that user. The desktop's accessibility bus admits its
owner alone, so test files of this kind start an accessibility bus of their
own that every user may join (AccessibilityBus), before the harness connects.
A bus looks up the user of each connection, so that bus runs in a mount
namespace of its own whose passwd knows the user (one uid for the whole test
run). The program gets a runtime folder it may not write: the accessibility
bridge would open a socket there for direct connections, which admit only the
program's own user; without it the test reaches the program through the bus.

The terminal: xterm reads the resources in the file named by XENVIRONMENT;
TerminalScreen makes one that binds a key (F12, sent to the terminal's window
as an event, which the resources allow) to xterm's print-everything(): xterm
hands its saved lines and its screen, as plain text, to a printer command
that writes them to a file in the work folder. The xterm command line stays
as the program makes it. What is read is what the terminal shows (not what was
typed where the terminal echoes nothing, such as sudo's password), the lines as
they stand on the screen. Not xterm's log: the xterm of Debian 12 on i386 (379)
writes about 300 KB of other memory after each piece of text into it, old
pieces of the terminal's text among them.
"""

import contextlib
import ctypes
import ctypes.util
import json
import os
import pwd
import grp
import re
import shlex
import shutil
import signal
import subprocess
import tempfile
import time

import e2e_harness as h

USER = "kim"
PASSWORD = "Firmware-2024"
DEVICE = "Integrated Webcam\u2122"
# As the terminal shows it (lines without their trailing blanks).
SUDO_PROMPT = f"[sudo] password for {USER}:"
FWUPD = "/usr/libexec/fwupd/fwupd"
# The daemon's status (FwupdStatus) while it is idle.
STATUS_IDLE = 1
# An update's state in the daemon's history (FwupdUpdateState).
UPDATE_STATE_SUCCESS = 2


def _kill_with_parent():
    """In a child before its exec: dies with the test process."""
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


# ---------------------------------------------------------------- the user

def _free_id(start=2000):
    """A user and group id the machine does not use."""
    used = {entry.pw_uid for entry in pwd.getpwall()} | {entry.gr_gid for entry in grp.getgrall()}
    candidate = start
    while candidate in used:
        candidate += 1
    return candidate


# The same ids in every world of a test run: the accessibility bus knows the user too.
UID = _free_id()


def write_user_files(folder, home="/nonexistent"):
    """Copies of /etc/passwd and /etc/group in folder with the user added."""
    for name in ("passwd", "group"):
        _copy_like(f"/etc/{name}", os.path.join(folder, name))
    with open(os.path.join(folder, "passwd"), "a", encoding="utf-8") as out:
        out.write(f"{USER}:x:{UID}:{UID}::{home}:/bin/bash\n")
    with open(os.path.join(folder, "group"), "a", encoding="utf-8") as out:
        out.write(f"{USER}:x:{UID}:\n")


def _password_hash(password):
    """A SHA-512 crypt hash, as pam_unix reads it (libcrypt, which PAM uses too)."""
    lib = ctypes.CDLL(ctypes.util.find_library("crypt") or "libcrypt.so.1")
    lib.crypt.restype = ctypes.c_char_p
    lib.crypt.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    salt = "$6$" + os.urandom(12).hex()[:16] + "$"
    result = lib.crypt(password.encode(), salt.encode())
    if not result or not result.startswith(b"$6$"):
        raise RuntimeError("libcrypt made no SHA-512 hash")
    return result.decode()


def _copy_like(source, target):
    """A copy of a file of /etc with its owner and mode."""
    shutil.copy2(source, target)
    info = os.stat(source)
    os.chown(target, info.st_uid, info.st_gid)
    os.chmod(target, info.st_mode & 0o7777)


# ---------------------------------------------------------------- accessibility bus

_A11Y_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>accessibility</type>
  <servicedir>/usr/share/dbus-1/accessibility-services</servicedir>
  <auth>EXTERNAL</auth>
  <listen>unix:path={socket}</listen>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class AccessibilityBus:
    """An accessibility bus (with the registry it starts on demand) that every
    user may join, in a folder below /var/tmp; sets AT_SPI_BUS_ADDRESS for this
    process, which the harness then uses and hands to the program."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="ventrobik-a11y-", dir="/var/tmp")
        os.chmod(self.folder, 0o755)
        config = os.path.join(self.folder, "bus.conf")
        socket = os.path.join(self.folder, "bus")
        with open(config, "w", encoding="utf-8") as out:
            out.write(_A11Y_CONFIG.format(socket=socket))
        # The registry the bus starts finds its bus by this variable.
        env = dict(os.environ, AT_SPI_BUS_ADDRESS=f"unix:path={socket}")

        def prepare():
            os.umask(0)  # the socket: every user may connect
            _kill_with_parent()

        # The bus looks up the user of each connection: it runs in a mount
        # namespace of its own where the passwd and group files know the user.
        write_user_files(self.folder)
        inner = ('mount --make-rprivate / && mount --bind "$1/passwd" /etc/passwd'
                 ' && mount --bind "$1/group" /etc/group && shift && exec "$@"')
        # Its messages and those of the registry go to a log beside it.
        with open(os.path.join(self.folder, "bus.log"), "wb") as log:
            self.process = subprocess.Popen(
                [h.tool("unshare"), "--mount", "sh", "-c", inner, "sh", self.folder,
                 h.tool("dbus-daemon"), f"--config-file={config}", "--nofork", "--nopidfile",
                 "--print-address=1"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=log, env=env, preexec_fn=prepare)
        self.address = self.process.stdout.readline().decode().strip()
        if not self.address:
            self.close()
            raise RuntimeError("the accessibility bus did not start")
        os.environ["AT_SPI_BUS_ADDRESS"] = self.address

    def close(self):
        # The registry it started goes with it; the bus knows its pid.
        registry = subprocess.run(
            [h.tool("dbus-send"), f"--bus={self.address}", "--print-reply",
             "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:org.a11y.atspi.Registry"],
            capture_output=True, text=True, timeout=h.DEADLINE,
            check=False).stdout if self.address else ""
        h.kill_and_reap(self.process.pid)
        self.process.wait()
        for pid in re.findall(r"uint32 (\d+)", registry):
            h.kill_and_reap(int(pid))
        self.process.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)


# ---------------------------------------------------------------- the world

class World:
    """The fwupd daemon, its bus, the user and the private /etc files inside a
    PrivateTmp namespace of a test case. daemon_config: more lines for
    fwupd.conf (the test plugin's section, for one)."""

    def __init__(self, case, ns, daemon_config=""):
        self.case, self.ns = case, ns
        self.uid = UID
        self.home = case.folder(f"home-{USER}")
        os.chown(self.home, self.uid, self.uid)
        os.chmod(self.home, 0o700)
        # A runtime folder the user may not write (see the module's text).
        self.runtime = case.folder(f"runtime-{USER}")
        os.chmod(self.runtime, 0o755)
        self.log_folder = case.folder("log")
        self._etc = self._private_etc(daemon_config)
        layers = case.folder("layers")
        # One shell inside the namespace mounts it all (nsenter costs a little each time).
        lines = ["set -e", f"mount -t tmpfs -o mode=0755 tmpfs {layers}"]
        for folder in ("/var/lib", "/var/cache", "/var/log", "/run"):
            layer = os.path.join(layers, folder.strip("/").replace("/", "-"))
            lines += [f"mkdir -p {layer}/upper {layer}/work",
                      f"mount -t overlay overlay -o lowerdir={folder},upperdir={layer}/upper,"
                      f"workdir={layer}/work {folder}"]
        for folder in ("/run/dbus", "/var/lib/fwupd", "/var/cache/fwupd"):
            lines += [f"mkdir -p {folder}", f"mount -t tmpfs -o mode=0755 tmpfs {folder}"]
        for name in ("passwd", "group", "shadow", "sudoers.d", "fwupd"):
            lines.append(f"mount --bind {self._etc}/{name} /etc/{name}")
        self.sh("\n".join(lines))
        self.bus = self.daemon = None
        case.addCleanup(self.close)
        self.bus = self._start([h.tool("dbus-daemon"), "--system", "--nofork", "--nopidfile",
                                "--print-address=1"], "system-bus", ready_line=True)
        self.start_daemon()

    # -------- setting up

    def _private_etc(self, daemon_config):
        etc = tempfile.mkdtemp(prefix="etc-", dir=self.case.workdir)
        os.chmod(etc, 0o755)
        write_user_files(etc, self.home)
        _copy_like("/etc/shadow", os.path.join(etc, "shadow"))
        with open(os.path.join(etc, "shadow"), "a", encoding="utf-8") as out:
            out.write(f"{USER}:{_password_hash(PASSWORD)}:19000:0:99999:7:::\n")

        sudoers = os.path.join(etc, "sudoers.d")
        shutil.copytree("/etc/sudoers.d", sudoers, symlinks=True)
        rule = os.path.join(sudoers, "ventrobik-e2e")
        with open(rule, "w", encoding="utf-8") as out:
            # The password is asked as for any administrator of a Debian
            # machine; only no mail about wrong passwords leaves the test.
            out.write(f"{USER} ALL=(ALL:ALL) ALL\nDefaults:{USER} !mail_badpass\n")
        os.chmod(rule, 0o440)

        fwupd = os.path.join(etc, "fwupd")
        shutil.copytree("/etc/fwupd", fwupd, symlinks=True)
        with open(os.path.join(fwupd, "fwupd.conf"), "w", encoding="utf-8") as out:
            out.write("[fwupd]\nTestDevices=true\n" + daemon_config)
        os.chmod(os.path.join(fwupd, "fwupd.conf"), 0o644)
        remotes = os.path.join(fwupd, "remotes.d")
        for name in sorted(os.listdir(remotes)) if os.path.isdir(remotes) else []:
            path = os.path.join(remotes, name)
            text = h.read_text(path)
            if re.search(r"^MetadataURI\s*=\s*(?!file:)", text, re.M):
                text = re.sub(r"^Enabled\s*=.*$", "Enabled=false", text, flags=re.M)
                with open(path, "w", encoding="utf-8") as out:
                    out.write(text)
        return etc

    def _start(self, argv, name, ready_line=False, env=None):
        """Starts a process inside as the namespace's root (nsenter and setpriv
        exec: the pid is the process's own); output to <name>.log in the
        work folder, or its first line read when ready_line."""
        log = open(os.path.join(self.case.workdir, f"{name}.log"), "ab")
        environment = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8"}
        environment.update(env or {})
        process = subprocess.Popen(
            [*self.ns.enter, "--", h.tool("setpriv"), "--pdeathsig", "KILL", "--", *argv],
            env=environment, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE if ready_line else log, stderr=log)
        log.close()
        if ready_line:
            if not process.stdout.readline():
                raise AssertionError(f"{name} did not start: {self.read_log(name)}")
            process.stdout.close()
        return process

    def read_log(self, name):
        with open(os.path.join(self.case.workdir, f"{name}.log"), "rb") as log:
            return log.read().decode("utf-8", "replace")

    def start_daemon(self):
        self.daemon = self._start([FWUPD], "fwupd")
        h.wait_until(self._daemon_on_bus, "the fwupd daemon on the private system bus")
        h.wait_until(lambda: self.device_version() == "1.2.2", "the test device at 1.2.2")

    def _daemon_on_bus(self):
        if self.daemon.poll() is not None:
            raise AssertionError(f"the fwupd daemon ended: {self.read_log('fwupd')}")
        reply = self.run("dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus",
                         "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                         "string:org.freedesktop.fwupd")
        return "boolean true" in reply

    # -------- inside the namespace

    def sh(self, script):
        return self.run("sh", "-c", script)

    def run(self, *argv):
        """A command inside as root, with a plain environment (text of its stdout)."""
        result = subprocess.run([*self.ns.enter, "--", *argv], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=h.DEADLINE,
                                env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8"})
        if result.returncode != 0:
            raise AssertionError(f"{argv} inside the namespace failed ({result.returncode}): "
                                 f"{result.stderr.decode(errors='replace')}")
        return result.stdout.decode("utf-8", "replace")

    def devices(self):
        return json.loads(self.run("fwupdmgr", "get-devices", "--json"))["Devices"]

    def device_version(self):
        """The version the daemon reports for the test device."""
        (device,) = [d for d in self.devices() if d.get("Name") == DEVICE]
        return device["Version"]

    def daemon_status(self):
        reply = self.run("dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.fwupd",
                         "/", "org.freedesktop.DBus.Properties.Get", "string:org.freedesktop.fwupd",
                         "string:Status")
        return int(re.search(r"uint32 (\d+)", reply).group(1))

    def update_state(self):
        """The state of the test device's last update in the daemon's history."""
        history = json.loads(self.run("fwupdmgr", "get-history", "--json"))["Devices"]
        (device,) = [d for d in history if d.get("Name") == DEVICE.removesuffix("\u2122")]
        return device["UpdateState"]

    def enabled_remotes(self):
        remotes = json.loads(self.run("fwupdmgr", "get-remotes", "--json"))["Remotes"]
        return sorted(r["Id"] for r in remotes if r.get("Enabled"))

    def forget_sudo_passwords(self):
        """Removes sudo's timestamps, so that the next sudo asks again."""
        self.sh("rm -rf /run/sudo/ts")

    def processes_named(self, *names):
        """{pid: argv} of the namespace's processes that run one of the programs."""
        found = {}
        for pid in self.ns.processes():
            try:
                argv = h.cmdline(pid)
            except OSError:
                continue
            if argv and os.path.basename(argv[0]) in names and h.alive(pid):
                found[pid] = argv
        return found

    def program_env(self, terminal_screen):
        """What the program needs in its environment to run as the user."""
        return {"HOME": self.home, "USER": USER, "LOGNAME": USER, "XDG_RUNTIME_DIR": self.runtime,
                "XENVIRONMENT": terminal_screen.resources}

    def close(self):
        for process in (self.daemon, self.bus):
            if process is not None:
                h.kill_and_reap(process.pid)
                process.wait()


# ---------------------------------------------------------------- the release

def debian_release(os_release="/etc/os-release"):
    """The number of the Debian release (12, 13, ...) as /etc/os-release gives
    it (VERSION_ID); None for testing and unstable, which have none."""
    fields = {}
    with open(os_release, encoding="utf-8") as release:
        for line in release:
            key, _, value = line.strip().partition("=")
            fields[key] = value.strip('"')
    version = fields.get("VERSION_ID", "")
    return int(version.split(".")[0]) if version.split(".")[0].isdigit() else None


# ---------------------------------------------------------------- the terminal's text

class TerminalScreen:
    """What the terminals of one name showed, read from xterm's screen (see
    the module's text). A terminal that has gone keeps the text it showed
    when it was last read; a newer one's text follows it."""

    KEY = "F12"

    def __init__(self, folder, name):
        self.path = os.path.join(folder, f"{name}.screen")
        self.resources = os.path.join(folder, f"{name}.resources")
        new, done = shlex.quote(f"{self.path}.new"), shlex.quote(self.path)
        printer = f"cat >{new} && mv {new} {done}"  # whole, or not yet there
        with open(self.resources, "w", encoding="utf-8") as out:
            out.write(f"XTerm*printerCommand: {printer}\n"
                      "XTerm*printerAutoClose: true\n"
                      "XTerm*printAttributes: 0\n"
                      "XTerm*saveLines: 10000\n"
                      "XTerm*allowSendEvents: true\n"
                      f"XTerm*VT100.translations: #override <Key>{self.KEY}: print-everything()\n")
        os.chmod(self.resources, 0o644)
        self.window = None
        self.earlier = []  # the lines of the terminals before this one
        self.shown = []    # this terminal's lines, as last read

    def follow(self, window_id):
        """From now on, the terminal with that window is read."""
        self.earlier += self.shown
        self.shown = []
        self.window = window_id

    def _read_screen(self):
        """Has the terminal print its lines; keeps the last ones read when it
        has gone."""
        if self.window is None:
            return
        with contextlib.suppress(FileNotFoundError):
            os.remove(self.path)
        try:
            h.xdotool("key", "--window", self.window, self.KEY)
        except subprocess.CalledProcessError:
            self.window = None  # gone
            return
        end = time.monotonic() + 5
        while not os.path.exists(self.path):
            if time.monotonic() > end:
                return  # going, or busy: the lines read last stay
            time.sleep(0.02)
        with open(self.path, "rb") as screen:
            lines = screen.read().decode("utf-8", "replace").split("\n")
        self.shown = [line.rstrip() for line in lines]

    def lines(self):
        self._read_screen()
        return self.earlier + self.shown

    def text(self):
        return "\n".join(self.lines())

    def last_lines(self, count=15):
        lines = self.earlier + self.shown  # as last read: the terminal may have gone
        while lines and not lines[-1]:
            lines.pop()
        return "\n".join(lines[-count:])


# ---------------------------------------------------------------- a picture of a window

def save_png(image, path, margin=8):
    """Writes an Image (e2e_harness.X.capture) as a PNG with a palette (through
    ImageMagick). Rows at the bottom that show only the background (the most
    common colour) between the border and the scroll bar are left out, all but
    a margin."""
    rows = [[image.pixel(x, y) for x in range(image.width)] for y in range(image.height)]
    counts = {}
    for row in rows:
        for pixel in row:
            counts[pixel] = counts.get(pixel, 0) + 1
    background = max(counts, key=counts.get)
    text = slice(4, image.width * 9 // 10)  # within the window's border and scroll bar
    used = len(rows)
    while used > 1 and all(pixel == background for pixel in rows[used - 1][text]):
        used -= 1
    rows = rows[:min(len(rows), used + margin)]
    pixels = b"".join(bytes(pixel) for row in rows for pixel in row)
    subprocess.run([h.tool("convert"), "-size", f"{image.width}x{len(rows)}", "-depth", "8",
                    "rgb:-", "-strip", f"png8:{path}"], input=pixels, check=True,
                   timeout=h.DEADLINE)
