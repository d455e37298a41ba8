#!/bin/sh
# Runs a command in a network namespace of its own, with ZQ_NETNS=1 set: its
# loopback device is up with multicast on and takes 224.0.0.0/4, so multicast
# reaches every socket of the namespace and never leaves it.
# Needs root and namespaces: otherwise the run is skipped (exit 77), so a
# machine that cannot make them says so instead of failing the suite.
#   netns_run.sh <program> [arguments...]
set -eu
if [ "$(id -u)" -ne 0 ] || ! unshare --net true 2>/dev/null; then
  echo "skipped: making a network namespace needs root and unshare"
  exit 77
fi
exec unshare --net sh -euc '
  ip link set lo up
  ip link set lo multicast on
  ip route add 224.0.0.0/4 dev lo
  ZQ_NETNS=1 exec "$@"' netns_run "$@"
