"""Settings of the whole harness: this folder's paths, the deadline of every
wait, and what main() (e2e_harness.py) sets from the command line: the program
under test, the stand-in browser, the widget probe and the toolkit that the
program links. Those four change after every module has been loaded, so the
harness reads them as settings.PROGRAM and so on at the time of use, never
through `from harness_settings import PROGRAM` (that copy would stay None)."""

import os


HERE = os.path.dirname(os.path.abspath(__file__))
STANDINS = os.path.join(HERE, "standins")
# Set by main() from the command line.
PROGRAM = None
BROWSER_STANDIN = None
WIDGET_PROBE = None  # the GTK module of widget_probe.cpp
TOOLKIT = None  # the GTK major version that PROGRAM links: 2 or 3

# Deadlines for things that should happen promptly; generous, they only bound a wait.
DEADLINE = 20.0
