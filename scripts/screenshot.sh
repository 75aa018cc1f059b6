#!/usr/bin/env bash
# Takes a picture of the program's main window for the README and the AppStream
# metadata: starts the program under a fresh Xvfb with a private /tmp, waits for
# its window and saves just that window as a PNG.
# Usage: scripts/screenshot.sh [PROGRAM [OUTPUT.png]]
#   PROGRAM defaults to build/ventrobik, OUTPUT.png to data/screenshot.png.
# Needs the Debian packages xvfb, x11-utils, xdotool, imagemagick, dbus and util-linux.
set -euo pipefail
cd "$(dirname "$0")/.."

program=$(realpath -m "${1:-build/ventrobik}")
output=$(realpath -m "${2:-data/screenshot.png}")
if [[ ! -x $program ]]; then
  echo "screenshot: no program at $program; build it first:" >&2
  echo "  cmake -S . -B build && cmake --build build --target ventrobik" >&2
  exit 1
fi
if [[ $output == /tmp/* ]]; then
  # The program runs with a private /tmp, where the picture would vanish.
  echo "screenshot: the picture cannot go into /tmp; choose another place" >&2
  exit 1
fi
for tool in Xvfb xdpyinfo xdotool import dbus-run-session unshare; do
  if ! command -v "$tool" >/dev/null; then
    echo "screenshot: $tool is missing; install: xvfb x11-utils xdotool imagemagick dbus util-linux" >&2
    exit 1
  fi
done

# Runs inside the virtual display with the private /tmp.
# shellcheck disable=SC2016 # expanded by the inner shell
inner='
set -euo pipefail
program=$1 output=$2
"$program" &
pid=$!
trap "kill $pid 2>/dev/null || true" EXIT
window=$(timeout 30 xdotool search --sync --onlyvisible --name "^Ventrobik" | head -n 1 || true)
if [[ -z $window ]]; then
  echo "screenshot: no window of $program appeared within 30 s" >&2
  exit 1
fi
# Gives GTK a moment to draw the window after it has been mapped.
sleep 1
import -window "$window" "png:$output.part"
mv "$output.part" "$output"
echo "screenshot: window \"$(xdotool getwindowname "$window")\" saved as $output ($(identify -format "%wx%h" "$output"))"
'
tests/with-display.sh tests/private-tmp.sh "$(command -v bash)" -c "$inner" screenshot "$program" "$output"
