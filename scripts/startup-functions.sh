#!/usr/bin/env bash
# Writes cmake/startup-functions.txt: the functions of zelqo-desktop that a
# headless start on a new data directory runs, until its first /api/health
# answer and through the start-up tasks after it, then those that one
# attempt adds (its agent the fake one of the test fixtures, as Droid). An
# optimised build's link lays them side by side in that order, so an idle
# backend, and one that has run attempts, maps little of its code. Give it
# each optimised build (the benchmarks' Release, scripts/run.sh's
# RelWithDebInfo): they inline differently, so the list holds the functions
# of all. Run it again after large changes to either path; a name a build
# no longer has only stays where the compiler put it. Needs valgrind (apt
# install valgrind), jq, sqlite3 and a build with tests (the fake agent).
#   scripts/startup-functions.sh [build/bench/src/desktop/zelqo-desktop build/release/src/desktop/zelqo-desktop ...]
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
programs=("$@")
[[ ${#programs[@]} -gt 0 ]] || programs=(build/bench/src/desktop/zelqo-desktop build/release/src/desktop/zelqo-desktop)
fake=$(realpath "${ZQ_FAKE_AGENT:-build/bench/tests/support/fake_agent/fake_agent}")
port=19479
base=http://127.0.0.1:$port/api
# Under valgrind the start-up tasks take many times their usual few seconds.
after_health_seconds=20

. bench/await_health.sh
command -v valgrind >/dev/null || { echo "startup-functions.sh: needs valgrind (apt install valgrind)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
git init -q -b main "$work/repo"
git -C "$work/repo" -c user.name=zelqo -c user.email=zelqo@example.com commit -q --allow-empty -m first
jq -nc 'range(200) | {action: "print", text: ({type: "message", role: "assistant", id: "m\(.)",
  text: "line \(.)", timestamp: 1, session_id: "order"} | tojson)}' >"$work/scenario.jsonl"
command=$(printf "'%s' --scenario '%s'" "$fake" "$work/scenario.jsonl")
api() { curl -s --fail-with-body --max-time 60 -H 'Content-Type: application/json' "$@"; }

# Functions named in program $1's own object in callgrind's output $2;
# callgrind marks a recursive call's cycle with a "'N" suffix and names code
# without a symbol by address.
functions() {
  awk -v program="$1" '
    /^ob=/ { own = (substr($0, 4) == program) }
    /^fn=/ && own { name = substr($0, 4); if (name !~ /'\''[0-9]+$/ && name !~ /^0x/ && name != "(below main)") print name }
  ' "$2" | LC_ALL=C sort -u
}

# Runs program $1 and writes the functions of its start to $2.start and those
# its attempt adds to $2.attempt.
record() {
  local program data=$work/data
  program=$(realpath "$1")
  rm -rf "$data" "$work"/calls*
  mkdir -p "$data"
  jq -n --arg c "$command" '{executors: {DROID: {ORDER: {DROID: {base_command_override: $c}}}}}' >"$data/profiles.json"
  HOME=$work/home ZQ_DATA_DIR=$data PORT=$port ZELQO_WORKTREE_ID=startup-functions \
    valgrind --tool=callgrind --demangle=no --dump-line=no --compress-strings=no \
    --callgrind-out-file="$work/calls" "$program" --headless >"$work/out.log" 2>&1 &
  local pid=$!
  await_health "$port" "$pid" "$work/out.log" 0.1
  sleep "$after_health_seconds"
  # What ran so far goes to calls.1; the attempt's share to calls at the end.
  callgrind_control -d "$pid" >/dev/null 2>&1

  local project repo task
  project=$(api -X POST "$base/projects" \
    -d "$(jq -nc --arg r "$work/repo" '{name: "order", repositories: [{display_name: "repo", git_repo_path: $r}]}')" |
    jq -r .data.id)
  repo=$(api "$base/projects/$project/repositories" | jq -r '.data[0].id')
  task=$(api -X POST "$base/tasks" -d "$(jq -nc --arg p "$project" '{project_id: $p, title: "order"}')" | jq -r .data.id)
  api -X POST "$base/task-attempts" -o /dev/null -d "$(jq -nc --arg t "$task" --arg r "$repo" \
    '{task_id: $t, executor_profile_id: {executor: "DROID", variant: "ORDER"}, repos: [{repo_id: $r, target_branch: "main"}]}')"
  until [[ "$(sqlite3 -cmd ".timeout 5000" "$data/db.sqlite" \
    "SELECT count(*) FROM execution_processes WHERE run_reason = 'codingagent' AND status != 'running'")" == 1 ]]; do
    sleep 0.5
  done
  sleep 5
  kill -TERM "$pid"
  wait "$pid" || true
  functions "$program" "$work/calls.1" >"$2.start"
  functions "$program" "$work/calls" | LC_ALL=C comm -13 "$2.start" - >"$2.attempt"
}

for p in "${!programs[@]}"; do record "${programs[$p]}" "$work/functions-$p"; done
LC_ALL=C sort -u "$work"/functions-*.start >"$work/start"
LC_ALL=C sort -u "$work"/functions-*.attempt | LC_ALL=C comm -23 - "$work/start" >"$work/attempt"
cat "$work/start" "$work/attempt" >cmake/startup-functions.txt
echo "startup-functions.sh: $(wc -l <"$work/start") functions of the start and $(wc -l <"$work/attempt") of an attempt in cmake/startup-functions.txt"
