#!/usr/bin/env bash
# Installs the Debian packages that a task needs: with apt-get when run as root,
# otherwise prints the exact command to run and fails.
# Usage: scripts/deps.sh build|run|test|package
set -euo pipefail

build=(cmake g++ make pkg-config libgtk2.0-dev libgtest-dev libbenchmark-dev)
run=(xterm fonts-liberation2)
test=(clang-format xvfb xdotool xterm bash coreutils util-linux dbus
      at-spi2-core libatk-adaptor libgail-common python3 gir1.2-atspi-2.0 python3-gi procps
      desktop-file-utils appstream man-db
      librsvg2-bin librsvg2-common imagemagick
      gnome-themes-extra gnome-accessibility-themes gtk2-engines gtk2-engines-murrine
      gtk2-engines-pixbuf arc-theme breeze-gtk-theme greybird-gtk-theme)
# Building the package and checking it (scripts/package-test.sh --install).
package=(dpkg-dev debhelper build-essential lintian autopkgtest blhc devscripts
         diffoscope-minimal)

case "${1:-}" in
  build) wanted=("${build[@]}") ;;
  run) wanted=("${build[@]}" "${run[@]}") ;;
  test) wanted=("${build[@]}" "${run[@]}" "${test[@]}") ;;
  package) wanted=("${package[@]}") ;;
  *) echo "usage: $0 build|run|test|package" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing Debian packages. Please run:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
