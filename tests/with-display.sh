#!/usr/bin/env bash
# Runs a command with a fresh virtual X server (Xvfb) and its own D-Bus session.
set -euo pipefail
display=90
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp -ac >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; wait $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 200); do
  xdpyinfo -display ":$display" >/dev/null 2>&1 && break
  sleep 0.05
done
export DISPLAY=":$display"
unset XAUTHORITY
status=0
dbus-run-session -- "$@" || status=$?
exit $status
