#!/usr/bin/env bash
# Lets this machine run the programs of another Debian architecture (s390x, the
# big-endian one, say) through QEMU's user-mode emulation, so that a tree of
# that architecture can be made with mmdebstrap and entered here as
# scripts/test-in-release.sh enters a tree.
#
# Installs qemu-user-static and binfmt-support when they are missing, mounts
# binfmt_misc when it is not mounted (as in a container), and registers the
# emulator for the architecture's programs with the F (fix-binary) flag: the
# kernel then opens the emulator once, at registration, and runs the programs
# with it also inside a tree that has no emulator of its own (after
# pivot_root). Prints the registration.
#
# Usage: scripts/emulator.sh ARCH   (a Debian architecture: s390x, ppc64el, arm64, ...)
# Needs root.
set -euo pipefail

if [[ $# -ne 1 || ! $1 =~ ^[a-z0-9]+$ ]]; then
  echo "usage: $0 ARCH   (a Debian architecture, e.g. s390x)" >&2
  exit 2
fi
arch=$1
fail() {
  echo "FAIL: emulator for $arch: $*" >&2
  exit 1
}
[[ $(id -u) -eq 0 ]] || fail "needs root: sudo $0 $*"

# QEMU's names of the Debian architectures that differ.
case "$arch" in
  arm64) qemu=aarch64 ;;
  armel | armhf) qemu=arm ;;
  ppc64el) qemu=ppc64le ;;
  loong64) qemu=loongarch64 ;;
  *) qemu=$arch ;;
esac

installed() {
  [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true) == "install ok installed" ]]
}
if ! installed qemu-user-static || ! installed binfmt-support; then
  echo "== installing qemu-user-static and binfmt-support"
  { apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq qemu-user-static binfmt-support; } >/dev/null ||
    fail "could not install them: apt-get install qemu-user-static binfmt-support"
fi
rule=/usr/lib/binfmt.d/qemu-$qemu.conf
[[ -e $rule ]] || fail "qemu-user-static has no emulator for $arch ($rule)"

misc=/proc/sys/fs/binfmt_misc
if [[ ! -e $misc/register ]]; then
  mount -t binfmt_misc binfmt_misc "$misc" || fail "could not mount binfmt_misc on $misc"
fi
entry=$misc/qemu-$qemu
[[ -e $entry ]] || update-binfmts --enable "qemu-$qemu" >/dev/null 2>&1 || true
flags=$( [[ -e $entry ]] && sed -n 's/^flags: //p' "$entry" )
# Without F (registered otherwise, or not at all) the package's own rule,
# which has it, is written to the kernel directly.
if [[ ! -e $entry || $flags != *F* ]]; then
  [[ ! -e $entry ]] || echo -1 >"$entry"
  cat "$rule" >"$misc/register" || fail "the kernel refused the rule $rule"
fi
grep -q '^enabled' "$entry" || echo 1 >"$entry"
flags=$(sed -n 's/^flags: //p' "$entry")
[[ $flags == *F* ]] || fail "registered without the F flag ($entry: flags $flags)"
echo "== $arch: $(sed -n 's/^interpreter //p' "$entry"), flags $flags ($entry)"
