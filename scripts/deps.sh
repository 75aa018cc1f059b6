#!/usr/bin/env bash
# Installs the Debian packages that a task needs: with apt-get when run as root,
# otherwise prints the exact command to run and fails.
#
# Each package is named once. The packaging names most of them, and this script
# reads them from there:
#   build: the Build-Depends of debian/control;
#   run:   the Depends of the package in debian/control;
#   test:  the Depends of the package's tests in debian/tests/control (the
#          end-to-end tests, which scripts/test.sh also runs).
# Below are only the packages that no package field names. An alternative
# "a | b" is met by either; apt-get installs the first one the release has.
#
# The program builds with GTK 3 and, where the release still ships GTK 2, also
# with GTK 2 (scripts/test.sh tests both). GTK 2's packages (libgtk2.0*,
# libgail*, gtk2-engines*) are asked for only where the release's package
# lists have them: Debian 14 has none, and a machine may forbid them (an apt
# preference with Pin-Priority -1); GTK 3's always.
# Usage: scripts/deps.sh build|run|test|package
#        scripts/deps.sh --list build|run|test|package   (prints the packages)
#        scripts/deps.sh --release-has PACKAGE   (whether apt may install it)
set -euo pipefail
cd "$(dirname "$0")/.."

# A plain CMake build also needs the compiler and make (build-essential, which
# a package build takes as given), and the benchmarks' library; both toolkits'
# headers, for the builds of each.
build_more=(g++ make libbenchmark-dev libgtk-3-dev libgtk2.0-dev)
# The checks of scripts/test.sh besides the tests: formatting, the desktop
# entry, the AppStream metadata, the manual page; ImageMagick for the terminal
# picture. (The icon test's SVG loader is a Build-Depends.)
test_more=(clang-format bash coreutils util-linux procps
           desktop-file-utils appstream man-db imagemagick)
# The end-to-end tests of the GTK 2 build, where the release ships GTK 2
# (debian/tests/control names what the installed GTK 3 package's tests need):
# GTK 2's accessibility modules (gail, and the bridge's GTK 2 module in
# libatk-adaptor), the GTK 2 themes that the GTK 3 ones do not bring (Adwaita,
# Adwaita-dark and HighContrast; in Debian testing gnome-themes-extra needs
# GTK 2's pixbuf engine) and the engines of the GTK 2 themes.
test_gtk2=(libgail-common libatk-adaptor gnome-themes-extra gnome-accessibility-themes
           gtk2-engines "gtk2-engines-murrine | gtk2-engines-pixbuf" gtk2-engines-pixbuf)
# Building the package and checking it (scripts/package-test.sh --install);
# piuparts makes its chroot with debootstrap, which Debian 13's piuparts only
# recommends.
package=(dpkg-dev debhelper build-essential lintian autopkgtest blhc devscripts
         diffoscope-minimal tzdata piuparts debootstrap)

# Prints the packages of a field of a deb822 file, one dependency (with its
# alternatives) a line: without versions, architectures (and :native), build profiles,
# substitution variables (${...}), autopkgtest's @ and debhelper-compat.
# In awk, not grep-dctrl or apt-get build-dep/satisfy: a brand-new machine has
# only the Essential packages, and the line for a user without root must name
# the packages to install, where apt-get -s also lists all they depend on.
field() {
  local file=$1 name=$2
  awk -v name="$name" '
    /^#/ { next }
    /^[^ \t]/ { inside = (tolower($0) ~ "^" tolower(name) ":") ; if (inside) sub(/^[^:]*:/, "") }
    inside { printf "%s ", $0 }
  ' "$file" | tr ',' '\n' | sed -E 's/\([^)]*\)|\[[^]]*\]|<[^>]*>|:[a-z0-9]+//g; s/[[:space:]]+/ /g; s/^ //; s/ $//' |
    grep -vE '^$|^\$\{|^@|^debhelper-compat' || true
}

# Whether the release's package lists offer the package (a candidate that apt
# may install).
release_has() {
  apt-cache policy "$1" 2>/dev/null | grep 'Candidate: [^(]' >/dev/null
}

list() {
  case "$1" in
    build) field debian/control Build-Depends; printf '%s\n' "${build_more[@]}" ;;
    run) list build; field debian/control Depends ;;
    test)
      list run; field debian/tests/control Depends; printf '%s\n' "${test_more[@]}"
      if release_has libgtk2.0-dev; then printf '%s\n' "${test_gtk2[@]}"; fi
      ;;
    package) printf '%s\n' "${package[@]}" ;;
    *) echo "usage: $0 [--list] build|run|test|package" >&2; exit 2 ;;
  esac
}

# The dependencies of the list, without those on GTK 2 where the release offers
# none of their GTK 2 alternatives (each named once on stderr).
without_missing_gtk2() {
  local dependency package gtk2 offered
  while IFS= read -r dependency; do
    IFS='|' read -ra alternatives <<<"$dependency"
    gtk2=false
    offered=false
    for package in "${alternatives[@]}"; do
      package=${package// /}
      case $package in
        libgtk2.0* | libgail* | gtk2-engines*) gtk2=true ;;
      esac
      if ! $gtk2 || release_has "$package"; then offered=true; break; fi
    done
    if $gtk2 && ! $offered; then
      echo "deps.sh: not asked for, the release has no GTK 2 package of it: $dependency" >&2
    else
      echo "$dependency"
    fi
  done
}

case ${1:-} in
  --list)
    list "${2:-}" | awk '!seen[$0]++' | without_missing_gtk2
    exit 0
    ;;
  --release-has)
    release_has "${2:?usage: $0 --release-has PACKAGE}"
    exit
    ;;
esac
wanted=$(list "${1:-}" | without_missing_gtk2) || exit 2

installed() {
  [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true) == "install ok installed" ]]
}

missing=() # one dependency each, its alternatives separated by " | "
while IFS= read -r dependency; do
  met=false
  IFS='|' read -ra alternatives <<<"$dependency"
  for package in "${alternatives[@]}"; do
    if installed "${package// /}"; then met=true; break; fi
  done
  $met || missing+=("$dependency")
done < <(awk '!seen[$0]++' <<<"$wanted")
[[ ${#missing[@]} -eq 0 ]] && exit 0

# The first alternative that this release's package lists have.
choose() {
  local package
  IFS='|' read -ra alternatives <<<"$1"
  for package in "${alternatives[@]}"; do
    package=${package// /}
    if release_has "$package"; then
      echo "$package"
      return
    fi
  done
  echo "${alternatives[0]// /}"
}

if [[ $(id -u) -eq 0 ]]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
fi
# Each package once: two dependencies can come to the same package
# ("fwupdate | fwupd" and "fwupd" where the release has no fwupdate).
packages=()
for dependency in "${missing[@]}"; do packages+=("$(choose "$dependency")"); done
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | awk '!seen[$0]++')
if [[ $(id -u) -eq 0 ]]; then
  echo "Installing: ${packages[*]}"
  apt-get install -y -qq --no-install-recommends "${packages[@]}"
else
  echo "Missing Debian packages. Please run:" >&2
  echo "  sudo apt-get install ${packages[*]}" >&2
  exit 1
fi
