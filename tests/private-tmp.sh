#!/usr/bin/env bash
# Runs a command with a private, empty /tmp (a fresh tmpfs in a mount namespace
# of its own), so that tests never touch the machine's /tmp/Ventrobik.sh.
# Root uses a plain mount namespace; other users a user namespace.
set -euo pipefail
inner='mount --make-rprivate / && mount -t tmpfs -o mode=1777 tmpfs /tmp && exec "$@"'
if [[ $(id -u) -eq 0 ]]; then
  exec unshare --mount sh -c "$inner" sh "$@"
fi
exec unshare --map-root-user --mount sh -c "$inner" sh "$@"
