#!/bin/sh
# Runs a command in a mount namespace of its own, with ZQ_MOUNTNS=1 set: a
# file system the command mounts there (a small tmpfs as a full disk) is
# seen by it and its children only, and goes when they end.
# Needs root and namespaces: otherwise the run is skipped (exit 77).
#   mountns_run.sh <program> [arguments...]
set -eu
if [ "$(id -u)" -ne 0 ] || ! unshare --mount true 2>/dev/null; then
  echo "skipped: making a mount namespace needs root and unshare"
  exit 77
fi
exec unshare --mount --propagation private env ZQ_MOUNTNS=1 "$@"
