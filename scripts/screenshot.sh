#!/usr/bin/env bash
# Takes pictures of the program's main window for the README: starts the
# program under a fresh Xvfb with a private /tmp, waits for its window and saves
# just that window as a PNG.
# Usage: scripts/screenshot.sh [PROGRAM [OUTPUT.png]]
#          the window in GTK's own theme; OUTPUT.png defaults to data/screenshot.png
#        scripts/screenshot.sh --themes [PROGRAM [OUTPUT.png]]
#          the window in GTK's own theme, a light desktop theme (Adwaita) and a
#          dark one (Adwaita-dark), one below the other at 60 %; OUTPUT.png
#          defaults to data/screenshot-themes.png
#   PROGRAM defaults to build/ventrobik, a GTK 3 or a GTK 2 build (the themes
#   reach the one through GTK_THEME, the other through GTK2_RC_FILES).
# Needs the Debian packages xvfb, xdotool, imagemagick, dbus and
# util-linux, and for --themes gnome-themes-extra.
set -euo pipefail
cd "$(dirname "$0")/.."

themes=()
default_output=data/screenshot.png
if [[ ${1:-} == --themes ]]; then
  shift
  themes=(Adwaita Adwaita-dark)
  default_output=data/screenshot-themes.png
fi
program=$(realpath -m "${1:-build/ventrobik}")
output=$(realpath -m "${2:-$default_output}")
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
for tool in Xvfb xdotool import convert dbus-run-session unshare; do
  if ! command -v "$tool" >/dev/null; then
    echo "screenshot: $tool is missing; install: xvfb xdotool imagemagick dbus util-linux" >&2
    exit 1
  fi
done
# GTK's own theme: no theme file at all, also none of the user's; each theme
# as a GTK 2 theme file and a GTK 3 theme name (Adwaita-dark is GTK 3's
# Adwaita:dark), joined by "|".
rc_files=("/dev/null|")
for theme in "${themes[@]}"; do
  rc=/usr/share/themes/$theme/gtk-2.0/gtkrc
  if [[ ! -f $rc ]]; then
    echo "screenshot: the theme $theme is missing; install: gnome-themes-extra" >&2
    exit 1
  fi
  rc_files+=("$rc|${theme/-dark/:dark}")
done

# Runs inside the virtual display with the private /tmp: one start of the
# program per theme file, each picture saved as OUTPUT.N.part.
# shellcheck disable=SC2016 # expanded by the inner shell
inner='
set -euo pipefail
program=$1 output=$2
shift 2
n=0
for theme in "$@"; do
  rc=${theme%%|*} gtk3=${theme#*|}
  if [[ -n $gtk3 ]]; then export GTK_THEME=$gtk3; else unset GTK_THEME; fi
  GTK2_RC_FILES=$rc "$program" &
  pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" --name "^Ventrobik" | head -n 1 || true)
  if [[ -z $window ]]; then
    kill "$pid" 2>/dev/null || true
    echo "screenshot: no window of $program appeared within 30 s" >&2
    exit 1
  fi
  # Gives GTK a moment to draw the window after it has been mapped.
  sleep 1
  import -window "$window" "png:$output.$n.part"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  n=$((n + 1))
done
'
tests/with-display.sh tests/private-tmp.sh "$(command -v bash)" -c "$inner" screenshot \
  "$program" "$output" "${rc_files[@]}"
parts=()
for ((n = 0; n < ${#rc_files[@]}; n++)); do parts+=("$output.$n.part"); done
if [[ ${#parts[@]} -eq 1 ]]; then
  mv "${parts[0]}" "$output"
else
  # 256 colours keep the picture small; the text stays as it was drawn.
  convert "${parts[@]}" -resize 60% -bordercolor white -border 0x4 -append -strip -colors 256 \
    "png8:$output"
  rm -f "${parts[@]}"
fi
echo "screenshot: $output ($(identify -format "%wx%h" "$output"))"
