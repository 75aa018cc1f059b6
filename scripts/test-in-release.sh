#!/usr/bin/env bash
# Runs the tests (scripts/test.sh) in a tree of a Debian release on this
# machine, as on a user's brand-new machine of that release: as root and with
# CI=true, so that the package checks and the autopkgtest run there too.
#
# Each release has two trees in VENTROBIK_TREES (/var/tmp):
#   ventrobik-RELEASE-pristine  made once with mmdebstrap (variant apt: the
#                               Essential packages and apt, plus mount, which
#                               every installation has and which enters the
#                               tree) and never run in;
#   ventrobik-RELEASE           where the tests run.
# With --fresh the second is first replaced by a new copy of the first, so
# nothing that an earlier run installed is there: the tests install what they
# need with scripts/deps.sh, as on a new machine. The copy is brought up to
# date (apt-get update && apt-get -y upgrade), and the tests run on a fresh
# copy of this checkout's files (those git tracks or would track) in
# /root/ventrobik inside the tree. Downloaded packages are kept between runs
# in ventrobik-RELEASE-debs (only the .deb files, not what was installed).
#
# The tree is entered as its own root in a private mount and PID namespace
# (unshare, the tree bind-mounted on itself, proc, /dev and /sys, a tmpfs on
# /run and /tmp, pivot_root), not with chroot: the tests enter mount namespaces
# of their own, and entering one sets the root to that namespace's, which after
# a chroot would be the host's. When the run ends, every process started in the
# tree ends with it.
#
# Usage: scripts/test-in-release.sh [--fresh] [--prepare | --command CMD] RELEASE
#          RELEASE: bookworm (12), trixie (13), forky (testing), ...
#   --fresh        start from a new copy of the pristine tree.
#   --prepare      only make the tree ready and install the packages that the
#                  tests and the package checks need; run no test. A later run
#                  without --fresh then uses that tree.
#   --command CMD  run the bash command line CMD in the copy of the checkout
#                  instead of scripts/test.sh (e.g. 'scripts/deps.sh test &&
#                  tests/with-display.sh scripts/run.sh').
# Environment: VENTROBIK_TREES, the folder that keeps the trees (/var/tmp).
# Needs root; installs mmdebstrap when it is missing. Exits non-zero, naming the
# release, when anything in the tree fails.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD

fresh=false
prepare_only=false
command=scripts/test.sh
while [[ $# -gt 1 ]]; do
  case "$1" in
    --fresh) fresh=true; shift ;;
    --prepare) prepare_only=true; shift ;;
    --command) command=${2:-}; shift 2 ;;
    *) break ;;
  esac
done
if [[ $# -ne 1 || ! $1 =~ ^[a-z]+$ || -z $command ]]; then
  echo "usage: $0 [--fresh] [--prepare | --command CMD] RELEASE   (a Debian release's name, e.g. trixie)" >&2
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
# Runs for several releases at once (as in CI) would otherwise meet in apt's
# locks on a machine without mmdebstrap: one installs it, the others wait.
install_mmdebstrap() {
  exec 8>/var/lock/ventrobik-mmdebstrap.lock
  flock 8
  if ! command -v mmdebstrap >/dev/null; then
    echo "== installing mmdebstrap"
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq mmdebstrap; } >/dev/null ||
      fail "could not install mmdebstrap: apt-get install mmdebstrap"
  fi
  exec 8>&-
}
command -v mmdebstrap >/dev/null || install_mmdebstrap

trees=${VENTROBIK_TREES:-/var/tmp}
pristine=$trees/ventrobik-$release-pristine
tree=$trees/ventrobik-$release
debs=$trees/ventrobik-$release-debs
mkdir -p "$trees" "$debs"
# One run at a time for a release.
exec 9>"$tree.lock"
flock 9

# Runs a bash command line in the tree, as root in its own mount and PID
# namespaces, with a clean environment and CI=true.
in_tree() {
  unshare --mount --pid --fork --kill-child --propagation private -- /bin/bash -c '
    set -e
    tree=$1 debs=$2 command=$3
    mount --bind "$tree" "$tree"
    mount -t proc proc "$tree/proc"
    mount --rbind /dev "$tree/dev"
    mount --rbind /sys "$tree/sys"
    mount -t tmpfs -o mode=755,nosuid,nodev tmpfs "$tree/run"
    mkdir -m 1777 "$tree/run/lock"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$tree/tmp"
    mount --bind "$debs" "$tree/var/cache/apt/archives"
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
  ' in-tree "$tree" "$debs" "$1"
}

started=$SECONDS
if [[ ! -x $pristine/usr/bin/apt-get ]]; then
  echo "== $name: making the pristine tree $pristine (mmdebstrap --variant=apt --include=mount $release)"
  rm -rf --one-file-system "$pristine.new"
  # The archive copies these machines reach may serve a testing release whose
  # Release file has passed its Valid-Until date; stable releases have none.
  mmdebstrap --variant=apt --include=mount --quiet \
    --aptopt='Acquire::Check-Valid-Until "false"' "$release" "$pristine.new" ||
    fail "mmdebstrap could not make the tree"
  mv "$pristine.new" "$pristine"
fi
if $fresh || [[ ! -x $tree/usr/bin/apt-get ]]; then
  echo "== $name: a new copy of the pristine tree in $tree"
  rm -rf --one-file-system "$tree" "$tree.new"
  cp -a "$pristine" "$tree.new"
  mv "$tree.new" "$tree"
fi
mkdir -p "$debs/partial"
# Name resolution for apt, and the names of this machine.
cp -L /etc/resolv.conf "$tree/etc/resolv.conf"
[[ -s $tree/etc/hosts ]] ||
  printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$tree/etc/hosts"

echo "== $name: bringing the tree up to date (apt-get update && apt-get -y upgrade)"
in_tree 'apt-get update -qq && apt-get -y -qq upgrade >/dev/null' ||
  fail "apt-get update && apt-get -y upgrade failed in $tree"
version=$(cat "$tree/etc/debian_version")
name="Debian ${version%%.*} ($release, $version)"
[[ $version =~ ^[0-9] ]] || name="Debian testing ($release, $version)"
echo "== $name"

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
