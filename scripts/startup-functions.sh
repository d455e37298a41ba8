#!/usr/bin/env bash
# Writes cmake/startup-functions.txt: the functions of zelqo-desktop that a
# headless start on a new data directory runs, until its first /api/health
# answer and through the start-up tasks after it. An optimised build's link
# lays them side by side, so an idle backend maps little of its code. Run it
# again after large changes to the start; a name it no longer finds only
# stays where the compiler put it. Needs valgrind (apt install valgrind).
#   scripts/startup-functions.sh [build/bench/src/desktop/zelqo-desktop]
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
program=$(realpath "${1:-build/bench/src/desktop/zelqo-desktop}")
port=19479
# Under valgrind the start-up tasks take many times their usual few seconds.
after_health_seconds=20

command -v valgrind >/dev/null || { echo "startup-functions.sh: needs valgrind (apt install valgrind)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"

HOME=$work/home ZQ_DATA_DIR=$work/data PORT=$port ZELQO_WORKTREE_ID=startup-functions \
  valgrind --tool=callgrind --demangle=no --dump-line=no --compress-strings=no \
  --callgrind-out-file="$work/calls" "$program" --headless >"$work/out.log" 2>&1 &
pid=$!
until curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/api/health"; do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "startup-functions.sh: $program ended before answering:" >&2
    cat "$work/out.log" >&2
    exit 1
  fi
  sleep 0.1
done
sleep "$after_health_seconds"
kill -TERM "$pid"
wait "$pid" || true

# Functions named in the program's own object; callgrind marks a recursive
# call's cycle with a "'N" suffix and names code without a symbol by address.
awk -v program="$program" '
  /^ob=/ { own = (substr($0, 4) == program) }
  /^fn=/ && own { name = substr($0, 4); if (name !~ /'\''[0-9]+$/ && name !~ /^0x/ && name != "(below main)") print name }
' "$work/calls" | LC_ALL=C sort -u >cmake/startup-functions.txt
echo "startup-functions.sh: $(wc -l <cmake/startup-functions.txt) functions in cmake/startup-functions.txt"
