#!/usr/bin/env bash
# Runs a program with a private, empty /tmp (a fresh tmpfs in a mount namespace
# of its own), so that tests never touch the machine's /tmp/Ventrobik.sh.
# Root uses a plain mount namespace; other users a user namespace.
# The program is started from its own directory. When that lies below /tmp (a
# checkout in /tmp, say), the checkout's top folder there is mounted again at
# its place in the new /tmp, so that the program still finds its own files and
# the source tree beside them, and can start itself anew.
set -euo pipefail
program=$(realpath "$(type -P "$1" || echo "$1")")
shift
cd "$(dirname "$program")"
keep=""  # the folder right below /tmp that holds the program, if any
if [[ $PWD == /tmp/?* ]]; then keep=/tmp/$(cut -d/ -f3 <<<"$PWD"); fi
# Descriptor 3 holds the kept folder while the new /tmp covers its path.
inner='keep=$1 && shift && mount --make-rprivate / &&
  if [ -n "$keep" ]; then exec 3<"$keep"; fi &&
  mount -t tmpfs -o mode=1777 tmpfs /tmp &&
  if [ -n "$keep" ]; then
    mkdir "$keep" && mount --rbind --no-canonicalize /proc/self/fd/3 "$keep" && exec 3<&- &&
    cd "$PWD"
  fi && exec "./$0" "$@"'
if [[ $(id -u) -eq 0 ]]; then
  exec unshare --mount sh -c "$inner" "$(basename "$program")" "$keep" "$@"
fi
exec unshare --map-root-user --mount sh -c "$inner" "$(basename "$program")" "$keep" "$@"
