"""The private /tmp of a test (PrivateTmp): a mount namespace with a fresh
tmpfs on /tmp, where the program and helper commands run and where faults are
made (tmpfs options, an overlay on /usr/bin for the browser); and what the
program left there (snapshot, wait_script_mode)."""

import os
import shlex
import shutil
import stat
import subprocess
import tempfile
import unittest

import harness_settings as settings
from harness_common import tool, wait_until
from harness_processes import kill_and_reap
from harness_settings import DEADLINE
from harness_texts import SCRIPT_NAME


def _checkout_folders_in_tmp():
    """The top folders below /tmp that hold the program, the stand-ins or these tests."""
    paths = [settings.PROGRAM, settings.BROWSER_STANDIN, settings.WIDGET_PROBE,
             os.path.dirname(os.path.abspath(__file__))]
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
