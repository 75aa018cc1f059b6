#!/usr/bin/env bash
# Checks the Debian packaging, on Debian 12 and Debian 13 alike.
#  1. Always: the desktop entry (desktop-file-validate), the AppStream metadata
#     (appstreamcli validate --pedantic), the manual page (man --warnings) and
#     that they all carry the project's version.
#  2. With --install, or as root with CI=true: builds the package twice with
#     dpkg-buildpackage, in two copies of the tree in folders of different
#     names, one after the other, the files of the one dated before the
#     changelog's date and of the other after it, with another umask, time
#     zone, locale and user name, and requires bit-identical .deb files
#     (diffoscope shows why when not); checks the first build's log with blhc
#     and its program with hardening-check (every protection that Debian's own
#     programs of this release have), the packages with lintian --pedantic
#     (which also checks the manual page) and the installed tree with
#     appstreamcli (the icons' pixels are test_icon's, which the build runs);
#     installs and purges the .deb with piuparts in a new chroot of this
#     machine's release (nothing of the package may be left behind, and the
#     chroot must be as before); then runs the package's own tests (debian/tests:
#     the end-to-end tests against the installed /usr/bin/ventrobik) with
#     autopkgtest on this machine, which installs the .deb. The package is
#     purged again afterwards, also when a check fails.
# The one finding accepted: the AppStream metadata has no homepage
# (url-homepage-missing, a warning of the appstreamcli of Debian 13) while the
# project has none published.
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

# appstreamcli validate|validate-tree --pedantic ARGS: fails on every error and
# warning but url-homepage-missing (the project has no published homepage yet).
# The appstreamcli of Debian 12 does not know that tag, so --override cannot
# name it there.
appstream_validate() {
  local output status=0 findings
  output=$(appstreamcli "$@" --pedantic --no-color 2>&1) || status=$?
  printf '%s\n' "$output"
  findings=$(grep -E '^ *[EW]: ' <<<"$output" | grep -vE '^ *W: [^ ]*: url-homepage-missing$' || true)
  [[ -z $findings ]] || return 1
  # Failed with nothing but the accepted warning, or passed.
  [[ $status -eq 0 ]] || grep -qE '^ *W: [^ ]*: url-homepage-missing$' <<<"$output"
}

if $install_step && [[ $(id -u) -ne 0 ]]; then
  fail "--install needs root (autopkgtest installs the package; it is purged afterwards)"
fi

scripts/deps.sh test
if $install_step; then scripts/deps.sh package; fi

# --- 1. Validators ------------------------------------------------------------

step "desktop entry: desktop-file-validate data/ventrobik.desktop (must print nothing)"
output=$(desktop-file-validate data/ventrobik.desktop 2>&1) || fail "desktop-file-validate: $output"
[[ -z $output ]] || fail "desktop-file-validate reports: $output"

step "AppStream metadata: appstreamcli validate --pedantic data/ventrobik.metainfo.xml (accepted: url-homepage-missing)"
appstream_validate validate data/ventrobik.metainfo.xml || fail "appstreamcli rejects the metadata"

step "manual page: MANWIDTH=80 man --warnings -l data/ventrobik.1 (no warnings)"
output=$(MANWIDTH=80 man --warnings -l data/ventrobik.1 2>&1 >/dev/null) || fail "man: $output"
[[ -z $output ]] || fail "man reports: $output"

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
  echo "== package: build, reproducibility, hardening, lintian, piuparts and autopkgtest checks skipped (they run with --install as root, or as root with CI=true)"
  echo "== package: all checks passed"
  exit 0
fi

# --- 2. Build twice, compare, check, test the installed package, remove ------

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

step "copying the tree without build folders to $work/source"
mkdir "$work/source"
tar -C "$root" --anchored --exclude='./build*' --exclude='./obj-*' --exclude=./.git \
  --exclude=./.cache --exclude=./compile_commands.json --exclude=./debian/.debhelper \
  --exclude=./debian/ventrobik --exclude=./debian/files --exclude='./debian/*.substvars' \
  --exclude=./debian/debhelper-build-stamp -cf - . | tar -C "$work/source" -xf -

# Builds the source and binary packages in a copy of the source tree below the
# given folder, its files dated as given, with the given umask and environment.
# Not devscripts' debrepro: it builds both in the same folder, cannot date the
# files, and removes the builds whose .deb, .changes and log the checks below need.
# The log starts with the DEB_BUILD_OPTIONS line, as a build daemon's log does:
# blhc looks for a compiler call within twice that many lines after each
# "Building CXX object" line, and the calls of a parallel build come later than
# the ten lines it looks at otherwise.
build() {
  local folder=$1 date=$2 mask=$3 options
  shift 3
  options="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)"
  mkdir "$folder"
  cp -R "$work/source" "$folder/ventrobik"
  find "$folder/ventrobik" -exec touch --no-dereference --date="$date" {} +
  echo "DEB_BUILD_OPTIONS=$options" >"$folder/build.log"
  if ! (cd "$folder/ventrobik" && umask "$mask" &&
    env "$@" DEB_BUILD_OPTIONS="$options" dpkg-buildpackage -us -uc) >>"$folder/build.log" 2>&1; then
    cat "$folder/build.log" >&2
    fail "dpkg-buildpackage failed in $folder"
  fi
}
# The first copy's files are older than the changelog's date, the second's newer.
day_before=$(($(dpkg-parsechangelog -STimestamp) - 86400))
step "building: dpkg-buildpackage -us -uc in $work/first (files dated $(date -u -d "@$day_before"), umask 022, TZ=UTC, LC_ALL=C, USER=builder)"
build "$work/first" "@$day_before" 022 TZ=UTC LC_ALL=C USER=builder
step "building again in $work/second-build (files dated now, umask 002, TZ=Pacific/Kiritimati, LC_ALL=C.UTF-8, USER=another-builder)"
build "$work/second-build" now 002 TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 USER=another-builder

shopt -s nullglob
debs=("$work"/first/*.deb)
shopt -u nullglob
[[ ${#debs[@]} -gt 0 ]] || fail "the build left no .deb"
step "reproducible: cmp of the two builds' $(cd "$work/first" && echo *.deb)"
for deb in "${debs[@]}"; do
  other=$work/second-build/$(basename "$deb")
  if ! cmp "$deb" "$other"; then
    diffoscope --text - "$deb" "$other" || true
    fail "$(basename "$deb") differs between the two builds"
  fi
done
deb=$work/first/ventrobik_${changelog_version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
[[ -f $deb ]] || fail "no $(basename "$deb")"

step "build log: blhc --debian --all (the hardening flags reach every compiler and linker call)"
blhc --debian --all "$work/first/build.log" || fail "blhc finds missing hardening flags in the build log"

dpkg-deb -x "$deb" "$work/tree"
# hardening-check requires PIE, stack protector, Fortify, RELRO and BIND_NOW,
# and every further protection that a program of Debian's own, built with the
# release's default flags, shows to it: xterm. It shows none of control-flow
# protection (Debian 12's flags lack -fcf-protection; on Debian 13 the compiler
# gets it, but the linker does not mark the program, as hardening-check looks
# for) and branch protection (a check of Debian 13's hardening-check).
reference=/usr/bin/xterm
allowances=()
reference_report=$(hardening-check "$reference" 2>&1 || true)
for allowance in "Control flow integrity=--nocfprotection" "Branch Protection=--nobranchprotection"; do
  if grep -q "^ ${allowance%%=*}: no" <<<"$reference_report"; then allowances+=("${allowance#*=}"); fi
done
step "program in the package: hardening-check ${allowances[*]} (as for $reference)"
hardening-check "${allowances[@]}" "$work/tree/usr/bin/ventrobik" ||
  fail "hardening-check finds protections missing in /usr/bin/ventrobik"
# Where the release's flags have -fcf-protection, the program's code must
# carry its branch targets (endbr64), which hardening-check cannot see.
if [[ $(dpkg-architecture -qDEB_HOST_ARCH) == amd64 ]] &&
  grep -q -- -fcf-protection <<<"$(dpkg-buildflags --get CXXFLAGS)"; then
  step "program in the package: compiled with -fcf-protection (endbr64 branch targets in its code)"
  targets=$(objdump -d "$work/tree/usr/bin/ventrobik" | grep -c endbr64 || true)
  echo "$targets branch targets"
  # (The C runtime's start files bring a few of their own.)
  [[ $targets -gt 100 ]] || fail "/usr/bin/ventrobik has $targets endbr64 branch targets"
fi

step "installed tree of the .deb: appstreamcli validate-tree --no-net (accepted: url-homepage-missing)"
appstream_validate validate-tree --no-net "$work/tree" || fail "appstreamcli rejects the installed tree"

step "lintian --pedantic --display-info on the source and binary packages (no tag but those accepted)"
# These findings are accepted here rather than overridden in the package, since
# each comes from one release's lintian only and the others' would reject the
# override (alien-tag, unused-override):
# - Debian 12: newer-standards-version: the package follows Debian Policy 4.7.2,
#   the policy of Debian 13; Debian 12's lintian knows it up to 4.6.2.
# - Debian 13: appstream-metadata-validation-failed: its appstreamcli warns
#   that no homepage is named, the one finding the step above accepts while
#   the project has none published.
# - Debian testing: out-of-date-standards-version: its policy has moved on
#   (4.7.4 in forky), and the package keeps to that of Debian 13 until someone
#   has gone through the upgrading checklist.
# - Debian testing: package-uses-old-debhelper-compat-version 13: compat 14 is
#   not yet stable in Debian 12's debhelper, and both releases build this tree.
# - Debian testing: redundant-priority-optional-field and
#   redundant-rules-requires-root-no-field: testing's dpkg takes both as its
#   defaults; Debian 12's dpkg does not (without the field it builds as root).
lintian --pedantic --display-info --fail-on none "$work"/first/*.changes | tee "$work/lintian.log" ||
  fail "lintian did not run"
findings=$(grep -E '^[EWIPX]: ' "$work/lintian.log" | grep -vE \
  -e '^W: ventrobik source: newer-standards-version 4\.7\.2 \(current is 4\.6\.2\)$' \
  -e '^W: ventrobik: appstream-metadata-validation-failed Problems reported by "appstreamcli validate-tree"\.$' \
  -e '^P: ventrobik source: package-uses-old-debhelper-compat-version 13$' \
  -e '^P: ventrobik source: redundant-(priority-optional|rules-requires-root-no)-field \[debian/control:[0-9]+\]$' \
  -e '^I: ventrobik source: out-of-date-standards-version 4\.7\.2 \(released 2025-02-27\) \(current is 4\.7\.[3-9]\)$' ||
  true)
[[ -z $findings ]] || fail "lintian reports: $findings"

# piuparts makes its chroot with debootstrap from the release's own archive (the
# first one apt knows) and the release's code name, in /var/tmp: debootstrap
# needs a file system that allows device files, which a /tmp may not.
command -v piuparts >/dev/null || apt-get install -y -q piuparts >/dev/null ||
  fail "could not install piuparts (apt-get install piuparts)"
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' | grep -m1 -v security || true)
[[ -n $release && -n $mirror ]] || fail "no release code name in /etc/os-release or no archive in apt's sources"
step "piuparts --distribution=$release --mirror=$mirror $(basename "$deb") (install and purge in a new chroot)"
started=$SECONDS
chroots=$(mktemp -d /var/tmp/ventrobik-piuparts.XXXXXX)
status=0
# GTK 3 brings systemd into the chroot, whose own set-up (systemd-tmpfiles)
# makes these folders, owned by no package, on install; purging our package
# cannot and should not remove them.
systemd_folders=(/root/.ssh/ /var/cache/private/ /var/lib/private/ /var/log/private/
                 /var/lib/systemd/coredump/ /var/lib/systemd/pstore/)
piuparts --distribution="$release" --mirror="$mirror" --tmpdir="$chroots" \
  "${systemd_folders[@]/#/--ignore=}" "$deb" >"$work/piuparts.log" 2>&1 || status=$?
rm -rf --one-file-system "$chroots"
if [[ $status -ne 0 ]] && grep -qE 'Release file for .* is expired' "$work/piuparts.log"; then
  # The archive copies these machines reach may serve a testing release whose
  # Release file has passed its Valid-Until date; piuparts' chroot has no way
  # to accept it (the trees are made with Acquire::Check-Valid-Until false).
  grep -m1 -E 'Release file for .* is expired' "$work/piuparts.log"
  echo "== package: piuparts skipped: the archive's Release file for $release has expired"
elif [[ $status -ne 0 ]]; then
  grep -E 'ERROR|FAIL' -A12 "$work/piuparts.log" | tail -n 80 >&2
  fail "piuparts failed"
else
  grep -E 'PASS|FAIL' "$work/piuparts.log" | tail -3
  echo "piuparts took $((SECONDS - started)) s"
fi

step "autopkgtest $(basename "$deb") $work/source -- null (installs the .deb, runs debian/tests)"
installed=true
if ! autopkgtest --output-dir "$work/autopkgtest" "$deb" "$work/source" -- null \
  >"$work/autopkgtest.log" 2>&1; then
  cat "$work/autopkgtest.log" >&2
  fail "autopkgtest failed"
fi
grep -E '^(Ran |OK|== )' "$work/autopkgtest/log" || true
cat "$work/autopkgtest/summary"
for file in /usr/bin/ventrobik /usr/share/applications/ventrobik.desktop \
  /usr/share/icons/hicolor/32x32/apps/ventrobik.png \
  /usr/share/icons/hicolor/scalable/apps/ventrobik.svg \
  /usr/share/metainfo/invalid.ventrobik.ventrobik.metainfo.xml \
  /usr/share/man/man1/ventrobik.1.gz /usr/share/doc/ventrobik/copyright; do
  [[ -f $file ]] || fail "$file is not installed"
done
echo "installed: $(dpkg-query -W -f='${Package} ${Version}' ventrobik)"

step "all checks passed"
