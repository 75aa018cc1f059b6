#!/usr/bin/env bash
# Runs a program with a private, empty /tmp (a fresh tmpfs in a mount namespace
# of its own), so that tests never touch the machine's /tmp/Ventrobik.sh.
# Root uses a plain mount namespace; other users a user namespace.
# The program is started from its own directory, which stays reachable through
# the working directory even when it lies below the /tmp that gets covered.
set -euo pipefail
program=$(realpath "$(type -P "$1" || echo "$1")")
shift
cd "$(dirname "$program")"
inner='mount --make-rprivate / && mount -t tmpfs -o mode=1777 tmpfs /tmp && exec "./$0" "$@"'
if [[ $(id -u) -eq 0 ]]; then
  exec unshare --mount sh -c "$inner" "$(basename "$program")" "$@"
fi
exec unshare --map-root-user --mount sh -c "$inner" "$(basename "$program")" "$@"
