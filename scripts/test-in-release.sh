#!/usr/bin/env bash
# Runs the tests (scripts/test.sh) in a tree of another Debian release on this
# machine, for example Debian 13 on a Debian 12 machine: as root and with
# CI=true, so that the package checks and autopkgtest run there too.
#
# The tree is made once from Debian's packages with mmdebstrap (variant apt, the
# Essential packages and apt, and mount, which every installation has and which
# enters the tree) and kept in /var/tmp/ventrobik-RELEASE; each
# run refreshes it (apt-get update && apt-get -y upgrade) and runs the tests on
# a fresh copy of this checkout's files (those git tracks or would track) in
# /root/ventrobik inside the tree. The tests install what they need there with
# scripts/deps.sh, as on a new machine.
#
# The tree is entered as its own root in a private mount and PID namespace
# (unshare, the tree bind-mounted on itself, proc, /dev and /sys, a tmpfs on
# /run and /tmp, pivot_root), not with chroot: the tests enter mount namespaces
# of their own, and entering one sets the root to that namespace's, which after
# a chroot would be the host's. When the run ends, every process started in the
# tree ends with it.
#
# Usage: scripts/test-in-release.sh [--prepare | --command CMD] RELEASE   (RELEASE: trixie, ...)
#   --prepare      only make or refresh the tree and install the packages that
#                  the tests and the package checks need; run no test.
#   --command CMD  run the bash command line CMD in the copy of the checkout
#                  instead of scripts/test.sh (e.g. 'scripts/deps.sh test &&
#                  tests/with-display.sh scripts/run.sh').
# Environment: VENTROBIK_TREES, the folder that keeps the trees (/var/tmp).
# Exits non-zero, naming the release, when anything in the tree fails.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD

prepare_only=false
command=scripts/test.sh
case "${1:-}" in
  --prepare) prepare_only=true; shift ;;
  --command) command=${2:-}; shift 2 || true ;;
esac
if [[ $# -ne 1 || ! $1 =~ ^[a-z]+$ || -z $command ]]; then
  echo "usage: $0 [--prepare | --command CMD] RELEASE   (a Debian release's name, e.g. trixie)" >&2
  exit 2
fi
release=$1
name="Debian ($release)"

fail() {
  echo "FAIL: $name: $*" >&2
  exit 1
}

[[ $(id -u) -eq 0 ]] ||
  fail "needs root (mmdebstrap makes the tree, unshare and pivot_root enter it): sudo $0 $*"
for tool in mmdebstrap unshare flock; do
  command -v "$tool" >/dev/null || fail "$tool is missing: sudo apt-get install ${tool/flock/util-linux}"
done

trees=${VENTROBIK_TREES:-/var/tmp}
tree=$trees/ventrobik-$release
mkdir -p "$trees"
# One run at a time in a tree.
exec 9>"$tree.lock"
flock 9

# Runs a bash command line in the tree, as root in its own mount and PID
# namespaces, with a clean environment and CI=true.
in_tree() {
  unshare --mount --pid --fork --kill-child --propagation private -- /bin/bash -c '
    set -e
    tree=$1 command=$2
    mount --bind "$tree" "$tree"
    mount -t proc proc "$tree/proc"
    mount --rbind /dev "$tree/dev"
    mount --rbind /sys "$tree/sys"
    mount -t tmpfs -o mode=755,nosuid,nodev tmpfs "$tree/run"
    mkdir -m 1777 "$tree/run/lock"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$tree/tmp"
    cd "$tree"
    mkdir -p .host
    pivot_root . .host
    cd /
    umount -l /.host
    rmdir /.host
    # bash stays the first process, so that it collects every orphan.
    env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 CI=true DEBIAN_FRONTEND=noninteractive \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      /bin/bash -c "$command"
  ' in-tree "$tree" "$1"
}

started=$SECONDS
if [[ ! -x $tree/usr/bin/apt-get ]]; then
  echo "== $name: making the tree $tree (mmdebstrap --variant=apt --include=mount $release)"
  rm -rf --one-file-system "$tree.new"
  # For a stable release, mmdebstrap's apt sources name the release, its
  # updates and its security updates.
  mmdebstrap --variant=apt --include=mount --quiet "$release" "$tree.new" ||
    fail "mmdebstrap could not make the tree"
  mv "$tree.new" "$tree"
fi
# Name resolution for apt, and the names of this machine.
cp -L /etc/resolv.conf "$tree/etc/resolv.conf"
[[ -s $tree/etc/hosts ]] ||
  printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$tree/etc/hosts"

version=$(cat "$tree/etc/debian_version")
name="Debian ${version%%.*} ($release, $version)"

echo "== $name: refreshing the tree (apt-get update && apt-get -y upgrade)"
in_tree 'apt-get update -qq && apt-get -y -qq upgrade >/dev/null' ||
  fail "apt-get update && apt-get -y upgrade failed in $tree"
version=$(cat "$tree/etc/debian_version")
name="Debian ${version%%.*} ($release, $version)"

echo "== $name: copying this checkout to $tree/root/ventrobik"
rm -rf --one-file-system "$tree/root/ventrobik"
mkdir -p "$tree/root/ventrobik"
if git -C "$checkout" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$checkout" ls-files -z --cached --others --exclude-standard |
    (cd "$checkout" && tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null) |
    tar -C "$tree/root/ventrobik" -xf -
else
  tar -C "$checkout" --anchored --exclude='./build*' --exclude='./obj-*' --exclude=./.git -cf - . |
    tar -C "$tree/root/ventrobik" -xf -
fi

if $prepare_only; then
  echo "== $name: installing what the tests and the package checks need (scripts/deps.sh)"
  in_tree 'cd /root/ventrobik && scripts/deps.sh test && scripts/deps.sh package' ||
    fail "scripts/deps.sh could not install the packages"
  echo "== $name: tree ready in $((SECONDS - started)) s"
  exit 0
fi

echo "== $name: CI=true $command, in the tree as root"
status=0
in_tree "cd /root/ventrobik && $command" || status=$?
elapsed=$((SECONDS - started))
if [[ $status -ne 0 ]]; then
  fail "$command failed in the tree (exit status $status, after $elapsed s)"
fi
echo "== $name: $command passed in $elapsed s"
