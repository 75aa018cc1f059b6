#!/usr/bin/env bash
# Checks the Debian packaging.
#  1. Always: the desktop entry (desktop-file-validate), the AppStream metadata
#     (appstreamcli validate --pedantic), the manual page (man --warnings and the
#     checks lintian makes on manual pages) and that they all carry the
#     project's version.
#  2. With --install, or as root with CI=true: builds the .deb with
#     dpkg-buildpackage in a copy of the tree, checks it with lintian and its
#     installed tree with appstreamcli, compares the scalable icon with the PNG,
#     installs the .deb with apt-get, starts the installed /usr/bin/ventrobik
#     under a fresh Xvfb with a private /tmp, closes its window the way a window
#     manager does (WM_DELETE_WINDOW) and checks the exit status; the package is
#     purged again afterwards, also when a check fails.
# Stops with a non-zero exit status at the first failure.
# Usage: scripts/package-test.sh [--install]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

install_step=false
case "${1:-}" in
  --install) install_step=true ;;
  "") if [[ ${CI:-} == true && $(id -u) -eq 0 ]]; then install_step=true; fi ;;
  *) echo "usage: $0 [--install]" >&2; exit 2 ;;
esac

step() { echo "== package: $*"; }
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if $install_step && [[ $(id -u) -ne 0 ]]; then
  fail "--install needs root (apt-get install and purge)"
fi

scripts/deps.sh test
# The packages this script needs beyond the test list of scripts/deps.sh.
need() {
  local tool=$1 package=$2
  command -v "$tool" >/dev/null || fail "$tool is missing (Debian package $package)"
}
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need man man-db
need lexgrog man-db
if $install_step; then
  need dpkg-buildpackage dpkg-dev
  need dh debhelper
  need lintian lintian
  need rsvg-convert librsvg2-bin
  need compare imagemagick
  need xdotool xdotool
  need xprop x11-utils
  need python3 python3
  dpkg-query -W -f='${Status}' build-essential 2>/dev/null | grep -q 'install ok installed' ||
    fail "build-essential is missing (dpkg-buildpackage checks for it)"
fi

# --- 1. Validators ------------------------------------------------------------

step "desktop entry: desktop-file-validate data/ventrobik.desktop (must print nothing)"
output=$(desktop-file-validate data/ventrobik.desktop 2>&1) || fail "desktop-file-validate: $output"
[[ -z $output ]] || fail "desktop-file-validate reports: $output"

step "AppStream metadata: appstreamcli validate --pedantic data/ventrobik.metainfo.xml"
appstreamcli validate --pedantic data/ventrobik.metainfo.xml || fail "appstreamcli rejects the metadata"

step "manual page: MANWIDTH=80 man --warnings -l data/ventrobik.1 (no warnings)"
output=$(MANWIDTH=80 man --warnings -l data/ventrobik.1 2>&1 >/dev/null) || fail "man: $output"
[[ -z $output ]] || fail "man reports: $output"

step "manual page: lintian's checks (lexgrog reads the NAME line; man -Tutf8 without warnings)"
whatis=$(LC_ALL=C.UTF-8 lexgrog data/ventrobik.1) || fail "lexgrog cannot read the NAME section: $whatis"
echo "$whatis"
output=$(cd data && env -i PATH="$PATH" LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH=120 \
  man --warnings -E UTF-8 -l -Tutf8 -Z ventrobik.1 2>&1 >/dev/null) || fail "man: $output"
[[ -z $output ]] || fail "man -Tutf8 reports: $output"

version=$(sed -n 's/^project(ventrobik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
step "version $version (CMakeLists.txt) in the changelog, the metadata and the manual page"
[[ -n $version ]] || fail "no project version in CMakeLists.txt"
changelog_version=$(sed -n '1s/^ventrobik (\([^)]*\)).*/\1/p' debian/changelog)
[[ ${changelog_version%-*} == "$version" ]] ||
  fail "debian/changelog is at $changelog_version, the project at $version"
first_release=$(grep -o -m1 '<release version="[^"]*"' data/ventrobik.metainfo.xml | cut -d'"' -f2)
[[ $first_release == "$version" ]] ||
  fail "the newest release in data/ventrobik.metainfo.xml is $first_release, the project is at $version"
grep -q "^\.TH VENTROBIK 1 [^ ]* \"ventrobik $version\"" data/ventrobik.1 ||
  fail "the .TH line of data/ventrobik.1 does not name ventrobik $version"

if ! $install_step; then
  echo "== package: build, lintian and install checks skipped (they run with --install as root, or as root with CI=true)"
  echo "== package: all checks passed"
  exit 0
fi

# --- 2. Build, check, install, run, remove ------------------------------------

export DEBIAN_FRONTEND=noninteractive

work=$(mktemp -d)
chmod 755 "$work" # apt's _apt user reads the .deb from here
installed=false
cleanup() {
  local status=$?
  if $installed; then
    echo "== package: removing the package again (apt-get purge -y ventrobik)"
    if ! apt-get purge -y -q ventrobik >"$work/purge.log" 2>&1; then
      cat "$work/purge.log" >&2
      echo "FAIL: apt-get purge ventrobik failed" >&2
      status=1
    elif [[ -e /usr/bin/ventrobik ]]; then
      echo "FAIL: /usr/bin/ventrobik is still there after the purge" >&2
      status=1
    fi
  fi
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT

if dpkg-query -W -f='${Status}' ventrobik 2>/dev/null | grep -q 'install ok installed'; then
  echo "== package: note: ventrobik is installed already; it will be replaced and purged afterwards"
fi

step "copying the tree without build folders to $work/ventrobik"
mkdir "$work/ventrobik"
tar -C "$root" --anchored --exclude='./build*' --exclude='./obj-*' --exclude=./.git \
  --exclude=./.cache --exclude=./compile_commands.json --exclude=./debian/.debhelper \
  --exclude=./debian/ventrobik --exclude=./debian/files --exclude='./debian/*.substvars' \
  --exclude=./debian/debhelper-build-stamp -cf - . | tar -C "$work/ventrobik" -xf -

step "building the .deb: dpkg-buildpackage -us -uc -b"
if ! (cd "$work/ventrobik" && dpkg-buildpackage -us -uc -b -jauto) >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  fail "dpkg-buildpackage failed"
fi
shopt -s nullglob
debs=("$work"/ventrobik_*.deb)
shopt -u nullglob
[[ ${#debs[@]} -eq 1 ]] || fail "expected one ventrobik_*.deb, found ${#debs[@]}"
deb=${debs[0]}
echo "built $(basename "$deb")"

step "lintian $(basename "$deb") (fails on errors and warnings)"
lintian --fail-on error,warning --display-info "$deb" || fail "lintian rejects the package"

step "installed tree of the .deb: appstreamcli validate-tree --no-net"
dpkg-deb -x "$deb" "$work/tree"
appstreamcli validate-tree --no-net "$work/tree" || fail "appstreamcli rejects the installed tree"

step "icons: the 32x32 PNG is 32x32; the SVG shows its pixels at 32x32 and 256x256"
icons=$work/tree/usr/share/icons/hicolor
size=$(identify -format '%wx%h' "$icons/32x32/apps/ventrobik.png") || fail "no 32x32 PNG icon"
[[ $size == 32x32 ]] || fail "the 32x32 icon is $size"
rsvg-convert -w 32 -h 32 "$icons/scalable/apps/ventrobik.svg" -o "$work/svg32.png"
difference=$(compare -metric AE "$work/svg32.png" "$icons/32x32/apps/ventrobik.png" null: 2>&1 || true)
[[ $difference == 0 ]] || fail "the SVG at 32x32 differs from the PNG in $difference pixels"
rsvg-convert -w 256 -h 256 "$icons/scalable/apps/ventrobik.svg" -o "$work/svg256.png"
convert "$icons/32x32/apps/ventrobik.png" -filter point -resize 800% "$work/png256.png"
difference=$(compare -metric AE "$work/svg256.png" "$work/png256.png" null: 2>&1 || true)
[[ $difference == 0 ]] ||
  fail "the SVG at 256x256 differs from the 8x enlarged PNG in $difference pixels"

step "installing: apt-get install -y ./$(basename "$deb")"
installed=true
if ! (cd "$work" && apt-get install -y -q --no-install-recommends "./$(basename "$deb")") \
  >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  fail "apt-get install failed"
fi
for file in /usr/bin/ventrobik /usr/share/applications/ventrobik.desktop \
  /usr/share/icons/hicolor/32x32/apps/ventrobik.png \
  /usr/share/icons/hicolor/scalable/apps/ventrobik.svg \
  /usr/share/metainfo/invalid.ventrobik.ventrobik.metainfo.xml \
  /usr/share/man/man1/ventrobik.1.gz /usr/share/doc/ventrobik/copyright; do
  [[ -f $file ]] || fail "$file is not installed"
done
echo "installed: $(dpkg-query -W -f='${Package} ${Version}' ventrobik)"

title="Ventrobik   (V. $version)"
step "starting /usr/bin/ventrobik under Xvfb with a private /tmp; closing \"$title\""
# Runs inside the virtual display with the private /tmp: starts the program,
# waits for its window, checks the script file it made, sends WM_DELETE_WINDOW
# and returns the program's exit status.
# xdotool 3.20160805 (Debian 12) has no windowquit, and its windowclose destroys
# the window instead of asking the program to close it; so the request goes
# through Xlib from Python.
# shellcheck disable=SC2016 # expanded by the inner shell
inner='
set -uo pipefail
title=$1
pattern="^$(printf "%s" "$title" | sed "s/[][\\.*^\$()+?{}|]/\\\\&/g")\$"
/usr/bin/ventrobik &
pid=$!
stop() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
window=$(timeout 30 xdotool search --sync --name "$pattern" | head -n 1)
if [[ -z $window ]]; then
  echo "FAIL: no window titled \"$title\" within 30 s" >&2
  stop
  exit 1
fi
echo "window $window: \"$(xdotool getwindowname "$window")\""
if ! xprop -id "$window" WM_PROTOCOLS | grep -q WM_DELETE_WINDOW; then
  echo "FAIL: the window does not take WM_DELETE_WINDOW" >&2
  stop
  exit 1
fi
for _ in $(seq 100); do
  [[ $(stat -c %a /tmp/Ventrobik.sh 2>/dev/null) == 700 ]] && break
  sleep 0.1
done
mode=$(stat -c "%a %u" /tmp/Ventrobik.sh 2>/dev/null)
if [[ $mode != "700 $(id -u)" || $(head -n 1 /tmp/Ventrobik.sh) != "#!/bin/bash" ]]; then
  echo "FAIL: /tmp/Ventrobik.sh is not the start-up script of mode 700 (mode and owner: ${mode:-none})" >&2
  stop
  exit 1
fi
echo "/tmp/Ventrobik.sh: #!/bin/bash, mode 700"
python3 - "$window" <<"PY" || { stop; exit 1; }
import ctypes, sys

xlib = ctypes.CDLL("libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XInternAtom.restype = ctypes.c_ulong
xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                            ctypes.c_long, ctypes.POINTER(XEvent)]
xlib.XFlush.argtypes = [ctypes.c_void_p]
xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

display = xlib.XOpenDisplay(None)
if not display:
    sys.exit("FAIL: cannot open the display to close the window")
window = int(sys.argv[1])
event = XEvent()
event.xclient.type = 33  # ClientMessage
event.xclient.window = window
event.xclient.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", False)
event.xclient.format = 32
event.xclient.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", False)
event.xclient.data[1] = 0  # CurrentTime
if not xlib.XSendEvent(display, window, False, 0, ctypes.byref(event)):
    sys.exit("FAIL: XSendEvent could not send WM_DELETE_WINDOW")
xlib.XFlush(display)
xlib.XCloseDisplay(display)
print("sent WM_DELETE_WINDOW")
PY
for _ in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "FAIL: the program still runs 30 s after WM_DELETE_WINDOW" >&2
  stop
  exit 1
fi
wait "$pid"
status=$?
echo "exit status $status"
exit "$status"
'
status=0
tests/with-display.sh tests/private-tmp.sh "$(command -v bash)" -c "$inner" run "$title" || status=$?
[[ $status -eq 0 ]] || fail "the installed program did not end with exit status 0 (status $status)"

step "all checks passed"
