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
# The package builds (--clean-build, --cross) have a third tree,
# ventrobik-RELEASE-build, a new copy of the pristine one each time. Another
# architecture than this machine's (--arch) has trees of its own, named
# ventrobik-RELEASE-ARCH-pristine and so on.
#
# The tree is entered as its own root in a private mount and PID namespace
# (unshare, the tree bind-mounted on itself, proc, /dev and /sys, a tmpfs on
# /run and /tmp, pivot_root), not with chroot: the tests enter mount namespaces
# of their own, and entering one sets the root to that namespace's, which after
# a chroot would be the host's. When the run ends, every process started in the
# tree ends with it.
#
# Usage: scripts/test-in-release.sh [--arch ARCH] [--no-gtk2] [--fresh]
#          [--prepare | --command CMD | --clean-build | --cross ARCH] RELEASE
#   RELEASE: bookworm (12), trixie (13), forky (testing), ...
#   --arch ARCH    a tree of that Debian architecture (mmdebstrap
#                  --architectures), one this machine's kernel runs natively
#                  (i386 on amd64); its trees are ventrobik-RELEASE-ARCH-*.
#                  The default is this machine's architecture.
#   --no-gtk2      an apt preference in the tree lets apt install no GTK 2
#                  package (libgtk2.0*, gtk2-engines*, libgail*), as on a
#                  release without GTK 2; with a tree that has one installed
#                  already, the run fails (start --fresh).
#   --fresh        start from a new copy of the pristine tree.
#   --prepare      only make the tree ready and install the packages that the
#                  tests and the package checks need; run no test. A later run
#                  without --fresh then uses that tree.
#   --command CMD  run the bash command line CMD in the copy of the checkout
#                  instead of scripts/test.sh (e.g. 'scripts/deps.sh test &&
#                  tests/with-display.sh scripts/run.sh').
#   --clean-build  build the package as a build daemon does, instead of the
#                  tests: in a new copy of the pristine tree (ventrobik-RELEASE-
#                  build, replaced each time) with build-essential and the
#                  Build-Depends alone, no Recommends (apt-get build-dep), as
#                  an ordinary user (dpkg-buildpackage -us -uc -b, which runs
#                  the unit tests). The .deb files are left in
#                  ventrobik-RELEASE-build/root/.
#   --cross ARCH   the same, but cross-built for ARCH with the profiles cross
#                  and nocheck and no emulator (dpkg-buildpackage -a ARCH
#                  -Pcross,nocheck); the program in the .deb must be one of
#                  ARCH (readelf -h).
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD

fresh=false
prepare_only=false
command=scripts/test.sh
arch=
no_gtk2=false
build_mode= # clean or cross
cross_arch=
while [[ $# -gt 1 ]]; do
  case "$1" in
    --fresh) fresh=true; shift ;;
    --prepare) prepare_only=true; shift ;;
    --command) command=${2:-}; shift 2 ;;
    --arch) arch=${2:-}; shift 2 ;;
    --no-gtk2) no_gtk2=true; shift ;;
    --clean-build) build_mode=clean; shift ;;
    --cross) build_mode=cross; cross_arch=${2:-}; shift 2 ;;
    *) break ;;
  esac
done
if [[ $# -ne 1 || ! $1 =~ ^[a-z]+$ || -z $command || ! ${arch:-x} =~ ^[a-z0-9]+$ ||
  ($build_mode == cross && ! $cross_arch =~ ^[a-z0-9]+$) ]]; then
  echo "usage: $0 [--arch ARCH] [--no-gtk2] [--fresh] [--prepare | --command CMD | --clean-build | --cross ARCH] RELEASE   (a Debian release's name, e.g. trixie)" >&2
  exit 2
fi
release=$1
host_arch=$(dpkg --print-architecture)
# This machine's own architecture keeps the trees' plain names.
[[ $arch == "$host_arch" ]] && arch=
name="Debian ($release${arch:+, $arch})"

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
base=$trees/ventrobik-$release${arch:+-$arch}
pristine=$base-pristine
tree=$base
debs=$base-debs
# A package build has a tree of its own, always a new copy of the pristine one.
[[ -z $build_mode ]] || { tree=$base-build; fresh=true; }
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
  mmdebstrap --variant=apt --include=mount --quiet ${arch:+--architectures=$arch} \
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

# No GTK 2 package may be installed: apt takes a priority below 0 as "never".
no_gtk2_preference=$tree/etc/apt/preferences.d/ventrobik-no-gtk2
if $no_gtk2; then
  printf 'Package: %s\nPin: release *\nPin-Priority: -1\n\n' 'libgtk2.0*' 'gtk2-engines*' 'libgail*' \
    >"$no_gtk2_preference"
  gtk2_installed=$(in_tree "dpkg-query -W -f='\${db:Status-Abbrev} \${Package}\n' 'libgtk2.0*' 'gtk2-engines*' 'libgail*' 2>/dev/null | sed -n 's/^ii *//p'" || true)
  [[ -z $gtk2_installed ]] ||
    fail "--no-gtk2, but the tree $tree has GTK 2 packages installed (start with --fresh):" $gtk2_installed
else
  rm -f "$no_gtk2_preference"
fi

echo "== $name: bringing the tree up to date (apt-get update && apt-get -y upgrade)"
in_tree 'apt-get update -qq && apt-get -y -qq upgrade >/dev/null' ||
  fail "apt-get update && apt-get -y upgrade failed in $tree"
version=$(cat "$tree/etc/debian_version")
name="Debian ${version%%.*} ($release, $version${arch:+, $arch})"
[[ $version =~ ^[0-9] ]] || name="Debian testing ($release, $version${arch:+, $arch})"
$no_gtk2 && name+=" without GTK 2"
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

if [[ -n $build_mode ]]; then
  # As a build daemon: build-essential and the Build-Depends, nothing they only
  # recommend; the build as a user without root (Rules-Requires-Root: no),
  # made with useradd (passwd, which not every release's tree has).
  no_recommends='-o APT::Install-Recommends=false'
  if [[ $build_mode == cross ]]; then
    what="cross-build for $cross_arch (dpkg-buildpackage -a $cross_arch -Pcross,nocheck -us -uc -b)"
    setup="dpkg --add-architecture $cross_arch && apt-get update -qq &&
      apt-get install -y -qq $no_recommends passwd uidmap build-essential crossbuild-essential-$cross_arch >/dev/null &&
      apt-get build-dep -y -qq $no_recommends -a $cross_arch -Pcross,nocheck ./ >/dev/null &&
      echo root:0:65536 >>/etc/subuid && echo root:0:65536 >>/etc/subgid"
    build="dpkg-buildpackage -a $cross_arch -Pcross,nocheck -us -uc -b"
  else
    what="clean build (dpkg-buildpackage -us -uc -b)"
    setup="apt-get install -y -qq $no_recommends passwd build-essential >/dev/null &&
      apt-get build-dep -y -qq $no_recommends ./ >/dev/null"
    build="dpkg-buildpackage -us -uc -b"
  fi
  echo "== $name: $what, with the Build-Depends alone"
  in_tree "cd /root/ventrobik && $setup" || fail "the Build-Depends could not be installed"
  in_tree "useradd --create-home builder && cp -R /root/ventrobik /home/builder/ &&
    chown -R builder: /home/builder/ventrobik" || fail "could not make the build user"
  build="runuser -u builder -- $build"
  if [[ $build_mode == cross ]]; then
    # With an emulator registered for foreign programs (binfmt_misc), a build
    # that ran a program made for the host would pass unnoticed. The build runs
    # in a user namespace (uids as they are; on Debian 12 newuidmap of uidmap
    # writes the map, for root only within the ranges that /etc/subuid and
    # /etc/subgid give it) with a binfmt_misc of its own, which has none (Linux 6.7 and
    # later): a program for the host fails there ("Exec format error"). Where
    # the kernel does not allow that, the build runs as it is. Either way, the
    # tool that the build ran is checked below to be one of the build machine.
    own_binfmt="unshare --user --map-users=0,0,65536 --map-groups=0,0,65536 --mount -- sh -c 'mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc && \$0 \"\$@\"'"
    if [[ $(in_tree "$own_binfmt ls /proc/sys/fs/binfmt_misc" 2>/dev/null | tr '\n' ' ') == "register status " ]]; then
      build="$own_binfmt $build"
      echo "== $name: the build runs where no emulator is registered (a binfmt_misc of its own)"
    else
      emulators=$(find /proc/sys/fs/binfmt_misc -maxdepth 1 -type f -name 'qemu-*' -printf '%f ' 2>/dev/null || true)
      [[ -z $emulators ]] ||
        echo "== $name: note: this machine has emulators registered, and the build cannot shut them out (binfmt_misc: $emulators)"
    fi
  fi
  status=0
  in_tree "cd /home/builder/ventrobik && $build" || status=$?
  elapsed=$((SECONDS - started))
  [[ $status -eq 0 ]] || fail "$build failed (exit status $status, after $elapsed s)"
  cp "$tree"/home/builder/*.deb "$tree/root/"
  if [[ $build_mode == cross ]]; then
    machine() { # the machine of an ELF file in the tree, as readelf -h names it
      in_tree "readelf -h $1 | sed -n 's/^ *Machine: *//p'"
    }
    in_tree "cd /home/builder && dpkg-deb -x ventrobik_*_$cross_arch.deb unpacked"
    program=$(machine /home/builder/unpacked/usr/bin/ventrobik)
    echo "== $name: /usr/bin/ventrobik of ventrobik_*_$cross_arch.deb: Machine: $program"
    # readelf's names of the machines: AArch64, ARM, Intel 80386, ...
    case "$cross_arch:$program" in
      arm64:AArch64 | armel:ARM | armhf:ARM | i386:"Intel 80386" | amd64:*X86-64 | \
        ppc64el:PowerPC64 | s390x:"IBM S/390" | riscv64:RISC-V | loong64:LoongArch) ;;
      *) fail "the program of the cross-build is for '$program', not $cross_arch" ;;
    esac
    tool=$(machine "/home/builder/ventrobik/obj-*/build-machine-tools/mkicon")
    native=$(machine /usr/bin/dpkg)
    echo "== $name: the icon tool that the build ran: Machine: $tool (dpkg's: $native)"
    [[ -n $tool && $tool == "$native" ]] || fail "the build ran an icon tool for '$tool'"
  fi
  echo "== $name: $what passed in $elapsed s"
  exit 0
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
