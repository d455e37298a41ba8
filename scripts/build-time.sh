#!/usr/bin/env bash
# Times what a cold CI run costs on a two-core machine: a clean clone of a
# commit (default HEAD; uncommitted edits are not in it), the test
# configuration built with the compiler cache off on two pinned cores, then the
# tests. Prints the minutes of each and the ten slowest translation units.
#   scripts/build-time.sh [commit]
set -euo pipefail
cd "$(dirname "$0")/.."
rev=$(git rev-parse --verify "${1:-HEAD}^{commit}")
cores=${ZQ_BUILD_TIME_CORES:-0,1}

clone=$(mktemp -d "${TMPDIR:-/tmp}/zelqo-build-time.XXXXXX")
trap 'rm -rf "$clone"' EXIT
git clone --quiet --no-checkout "$PWD" "$clone"
git -C "$clone" checkout --quiet --detach "$rev"

# The clone's own test command, so an older commit is timed as its CI ran it;
# `ctest -N` only lists the tests, which splits the build from the test run.
export CCACHE_DISABLE=1 ZQ_WERROR=ON ZQ_TEST_BUILD_DIR=build/test
# Wall minutes, and CPU minutes (user+sys), which a busy machine distorts less.
TIMEFORMAT='%R %U %S'
phase() {
  local name=$1 log=$clone/$1.log; shift
  { time taskset -c "$cores" "$@" >"$log" 2>&1; } 2>"$log.time" || { tail -50 "$log"; exit 1; }
  awk -v n="$name" '{ printf "%s: %.1f min (cpu %.1f min)\n", n, $1 / 60, ($2 + $3) / 60 }' "$log.time"
}
echo "commit $(git rev-parse --short "$rev") on cores $cores (load before: $(cut -d' ' -f1-3 /proc/loadavg))"
phase build "$clone/scripts/test.sh" -N
phase tests "$clone/scripts/test.sh"
grep -m1 '% tests passed' "$clone/tests.log"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "ten slowest translation units (s):"
awk 'NR > 1 && $4 ~ /\.(o|gch)$/ { printf "%7.1f  %s\n", ($2 - $1) / 1000, $4 }' "$clone/build/test/.ninja_log" |
  sort -rn | head -10
