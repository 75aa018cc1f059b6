#!/usr/bin/env bash
# Runs a command with a fresh virtual X server (Xvfb) and its own D-Bus session.
# The server picks a free display number itself (-displayfd), so several runs
# can start side by side.
set -euo pipefail
fifo_dir=$(mktemp -d)
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -ac 3>"$fifo_dir/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; wait $xvfb 2>/dev/null || true; rm -rf "$fifo_dir"' EXIT
display=""
read -r -t 30 display <"$fifo_dir/display" || true
if [[ -z $display ]]; then
  echo "with-display: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$display"
unset XAUTHORITY
status=0
dbus-run-session -- "$@" || status=$?
exit $status
