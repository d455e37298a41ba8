#!/usr/bin/env bash
# The headless backend's resident memory across agent runs: idle after its
# start, then while 50 attempts run whose agent (the fake one of the test
# fixtures, as Droid) prints 2,000 messages each, ten at a time, and again a
# few seconds after every run has ended, with what of the growth is mapped
# from files (code the runs touched) and what is anonymous. Give a second program to run both
# side by side in one run, turn about.
#   bench/attempts_memory.sh [build/bench/src/desktop/zelqo-desktop [other-zelqo-desktop]] [attempts=50]
# The fake agent is build/bench/tests/support/fake_agent/fake_agent, or $ZQ_FAKE_AGENT.
set -euo pipefail

programs=()
attempts=50
for arg in "$@"; do
  if [[ "$arg" =~ ^[0-9]+$ ]]; then attempts=$arg; else programs+=("$arg"); fi
done
[[ ${#programs[@]} -gt 0 ]] || programs=(build/bench/src/desktop/zelqo-desktop)
fake=$(realpath "${ZQ_FAKE_AGENT:-build/bench/tests/support/fake_agent/fake_agent}")
lines=2000
batch=10
port=19490
idle_seconds=3
settle_seconds=5

work=$(mktemp -d)
pid=
cleanup() {
  [[ -n "$pid" ]] && kill -TERM "$pid" 2>/dev/null && wait "$pid" || true
  rm -rf "$work"
}
trap cleanup EXIT

# Each line its own assistant message of about 200 bytes.
text=$(printf 'The change touches the parser and its tests; %.0s' 1 2 3 4)
jq -nc --arg t "$text" --argjson n "$lines" 'range($n) | {action: "print",
  text: ({type: "message", role: "assistant", id: "m\(.)", text: "\(.) \($t)", timestamp: 1,
          session_id: "bench"} | tojson)}' >"$work/scenario.jsonl"
command=$(printf "'%s' --scenario '%s'" "$fake" "$work/scenario.jsonl")

mkdir -p "$work/home"
git init -q -b main "$work/repo"
git -C "$work/repo" -c user.name=bench -c user.email=bench@example.com commit -q --allow-empty -m first

. "$(dirname "${BASH_SOURCE[0]}")/await_health.sh"

rss_kib() { awk -v k="$2" '$1 == k":" {print $2}' "/proc/$1/status"; }
mb() { echo "$1 / 1024" | bc -l; }
# The backend's connection token, from the token file beside its port file.
api() {
  curl -s --fail-with-body --max-time 30 -H "Authorization: Bearer $(cat "$work/zelqo/zelqo-bench.token")" \
    -H 'Content-Type: application/json' "$@"
}

# Coding agent runs of the data directory $1 that are still running, and all of them.
runs() { sqlite3 -cmd ".timeout 5000" "$1/db.sqlite" \
  "SELECT count(*) FILTER (WHERE status = 'running'), count(*) FROM execution_processes WHERE run_reason = 'codingagent'"; }

# One program $1 (index $2): "<idle KiB> <peak KiB> <after KiB> <idle, after: file-mapped, anonymous KiB>".
measure() {
  local program=$1 p=$2 data=$work/data-$2 base=http://127.0.0.1:$port/api
  rm -rf "$data" "$work/tmp-$p"
  mkdir -p "$data" "$work/tmp-$p"
  jq -n --arg c "$command" '{executors: {DROID: {LINES: {DROID: {base_command_override: $c}}}}}' >"$data/profiles.json"
  HOME=$work/home ZQ_DATA_DIR=$data PORT=$port XDG_RUNTIME_DIR=$work TMPDIR=$work/tmp-$p ZELQO_WORKTREE_ID=bench \
    ZQ_LOG=warn "$program" --headless >"$work/out-$p.log" 2>&1 &
  pid=$!
  await_health "$port" "$pid" "$work/out-$p.log" 0.01
  sleep "$idle_seconds"
  local idle peak after project repo started=0
  idle=$(rss_kib "$pid" VmRSS)
  local idle_file idle_anon
  idle_file=$(rss_kib "$pid" RssFile) idle_anon=$(rss_kib "$pid" RssAnon)
  project=$(api -X POST "$base/projects" \
    -d "$(jq -nc --arg r "$work/repo" '{name: "bench", repositories: [{display_name: "repo", git_repo_path: $r}]}')" |
    jq -r .data.id)
  repo=$(api "$base/projects/$project/repositories" | jq -r '.data[0].id')
  while ((started < attempts)); do
    for ((i = 0; i < batch && started < attempts; i++)); do
      local task
      task=$(api -X POST "$base/tasks" -d "$(jq -nc --arg p "$project" '{project_id: $p, title: "work"}')" | jq -r .data.id)
      api -X POST "$base/task-attempts" -o /dev/null -d "$(jq -nc --arg t "$task" --arg r "$repo" \
        '{task_id: $t, executor_profile_id: {executor: "DROID", variant: "LINES"}, repos: [{repo_id: $r, target_branch: "main"}]}')"
      started=$((started + 1))
    done
    local deadline=$((SECONDS + 600))
    until [[ "$(runs "$data")" == "0|$started" ]]; do
      ((SECONDS < deadline)) || { echo "attempts_memory.sh: runs did not end: $(runs "$data")" >&2; exit 1; }
      sleep 0.1
    done
  done
  sleep "$settle_seconds"
  peak=$(rss_kib "$pid" VmHWM)
  after=$(rss_kib "$pid" VmRSS)
  local after_file after_anon
  after_file=$(rss_kib "$pid" RssFile) after_anon=$(rss_kib "$pid" RssAnon)
  kill -TERM "$pid"
  wait "$pid" || true
  pid=
  echo "$idle $peak $after $idle_file $idle_anon $after_file $after_anon"
}

for p in "${!programs[@]}"; do
  measure "${programs[$p]}" "$p" >"$work/result-$p"
  read -r idle peak after idle_file idle_anon after_file after_anon <"$work/result-$p"
  eval "idle_$p=$idle after_$p=$after"
  printf '%s: %d attempts of %d lines: idle %.1f MB, peak %.1f MB, after the runs %.1f MB (%.1f MB over idle: file-mapped %+.1f, anonymous %+.1f)\n' \
    "${programs[$p]}" "$attempts" "$lines" "$(mb "$idle")" "$(mb "$peak")" "$(mb "$after")" "$(mb $((after - idle)))" \
    "$(mb $((after_file - idle_file)))" "$(mb $((after_anon - idle_anon)))"
done
if [[ ${#programs[@]} -eq 2 ]]; then
  printf 'first against second: after the runs %.2fx, over idle %.2fx\n' \
    "$(echo "$after_0 / $after_1" | bc -l)" "$(echo "($after_0 - $idle_0) / ($after_1 - $idle_1)" | bc -l)"
fi
