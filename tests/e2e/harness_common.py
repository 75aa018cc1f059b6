"""Small helpers that every part of the harness uses: the path of an installed
tool, waiting for a condition (wait_until, wait_equal; ProgramEnded ends a wait
at once), and reading and writing a file. A wait keeps the accessibility
events flowing (harness_atspi.pump)."""

import shutil
import time

from harness_atspi import pump
from harness_settings import DEADLINE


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
