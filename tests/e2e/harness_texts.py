"""What the program shows and writes, byte for byte, as the tests compare it:
the script file's name and lines (expected_script), the window title, the status
texts, a message's texts and the terminal's arguments."""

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
