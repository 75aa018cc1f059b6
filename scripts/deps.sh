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
# Usage: scripts/deps.sh build|run|test|package
#        scripts/deps.sh --list build|run|test|package   (prints the packages)
set -euo pipefail
cd "$(dirname "$0")/.."

# A plain CMake build also needs the compiler and make (build-essential, which
# a package build takes as given), and the benchmarks' library.
build_more=(g++ make libbenchmark-dev)
# The checks of scripts/test.sh besides the tests: formatting, the desktop
# entry, the AppStream metadata, the manual page; the SVG loader that the icon
# test reads the scalable icon with; ImageMagick for the terminal picture.
test_more=(clang-format bash coreutils util-linux procps
           desktop-file-utils appstream man-db librsvg2-common imagemagick)
# Building the package and checking it (scripts/package-test.sh --install).
package=(dpkg-dev debhelper build-essential lintian autopkgtest blhc devscripts
         diffoscope-minimal tzdata)

# Prints the packages of a field of a deb822 file, one dependency (with its
# alternatives) a line: without versions, architectures, build profiles,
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
  ' "$file" | tr ',' '\n' | sed -E 's/\([^)]*\)|\[[^]]*\]|<[^>]*>//g; s/[[:space:]]+/ /g; s/^ //; s/ $//' |
    grep -vE '^$|^\$\{|^@|^debhelper-compat' || true
}

list() {
  case "$1" in
    build) field debian/control Build-Depends; printf '%s\n' "${build_more[@]}" ;;
    run) list build; field debian/control Depends ;;
    test) list run; field debian/tests/control Depends; printf '%s\n' "${test_more[@]}" ;;
    package) printf '%s\n' "${package[@]}" ;;
    *) echo "usage: $0 [--list] build|run|test|package" >&2; exit 2 ;;
  esac
}

if [[ ${1:-} == --list ]]; then
  list "${2:-}" | awk '!seen[$0]++'
  exit 0
fi
wanted=$(list "${1:-}") || exit 2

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
    if apt-cache policy "$package" 2>/dev/null | grep 'Candidate: [^(]' >/dev/null; then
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
