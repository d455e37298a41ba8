#!/usr/bin/env bash
# The headless backend's start and idle memory: `zelqo-desktop --headless`
# from process start to its first GET /api/health answer, on a new data
# directory and again on the one that start left (a restart), with a new
# home directory (a user's shell start-up files are not timed), then its
# resident memory after a few idle seconds; the median of each over the
# runs, with its file-mapped (program and libraries) and anonymous shares.
# Give a second program to run both side by side in one run, turn about.
#   bench/backend_start.sh [build/bench/src/desktop/zelqo-desktop [other-zelqo-desktop]] [runs=7]
set -euo pipefail

programs=()
runs=7
for arg in "$@"; do
  if [[ "$arg" =~ ^[0-9]+$ ]]; then runs=$arg; else programs+=("$arg"); fi
done
[[ ${#programs[@]} -gt 0 ]] || programs=(build/bench/src/desktop/zelqo-desktop)
port=19480
idle_seconds=3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now_ms() { date +%s%3N; }

# One start of $1 on data directory $2:
# "<ms to health> <idle RSS in KiB> <of it file-mapped> <of it anonymous>".
start_once() {
  local program=$1 data=$2
  local began pid ms rss file anon
  began=$(now_ms)
  HOME=$work/home ZQ_DATA_DIR=$data PORT=$port ZELQO_WORKTREE_ID=bench "$program" --headless \
    >"$work/out.log" 2>&1 &
  pid=$!
  await_health "$port" "$pid" "$work/out.log" 0.002
  ms=$(($(now_ms) - began))
  sleep "$idle_seconds"
  read -r rss file anon < <(awk '/^VmRSS:/ {r = $2} /^RssFile:/ {f = $2} /^RssAnon:/ {a = $2}
    END {print r, f, a}' "/proc/$pid/status")
  kill -TERM "$pid"
  wait "$pid" || true
  echo "$ms $rss $file $anon"
}

. "$(dirname "${BASH_SOURCE[0]}")/median.sh"
. "$(dirname "${BASH_SOURCE[0]}")/await_health.sh"

mkdir -p "$work/home"
for i in $(seq "$runs"); do
  for p in "${!programs[@]}"; do
    data=$work/data-$p
    rm -rf "$data"
    read -r fresh_ms fresh_rss fresh_file fresh_anon < <(start_once "${programs[$p]}" "$data")
    read -r again_ms _ < <(start_once "${programs[$p]}" "$data")
    echo "$fresh_ms" >>"$work/fresh-$p"
    echo "$again_ms" >>"$work/again-$p"
    echo "$fresh_rss" >>"$work/rss-$p"
    echo "$fresh_file" >>"$work/file-$p"
    echo "$fresh_anon" >>"$work/anon-$p"
  done
done

for p in "${!programs[@]}"; do
  fresh=$(median <"$work/fresh-$p")
  again=$(median <"$work/again-$p")
  rss=$(median <"$work/rss-$p")
  file=$(median <"$work/file-$p")
  anon=$(median <"$work/anon-$p")
  eval "fresh_$p=$fresh again_$p=$again rss_$p=$rss"
  printf '%s: start to health %d ms (new data directory), %d ms (restart); idle RSS %.1f MB (median of %d; file-mapped %.1f, anonymous %.1f)\n' \
    "${programs[$p]}" "$fresh" "$again" "$(echo "$rss / 1024" | bc -l)" "$runs" "$(echo "$file / 1024" | bc -l)" \
    "$(echo "$anon / 1024" | bc -l)"
done
if [[ ${#programs[@]} -eq 2 ]]; then
  printf 'first against second: start %.2fx (new), %.2fx (restart), idle RSS %.2fx\n' \
    "$(echo "$fresh_0 / $fresh_1" | bc -l)" "$(echo "$again_0 / $again_1" | bc -l)" \
    "$(echo "$rss_0 / $rss_1" | bc -l)"
fi
