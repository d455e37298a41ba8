#!/usr/bin/env bash
# Runs test binaries again and again to find the tests that fail by chance:
# builds the test configuration (as scripts/test.sh does), then runs each
# chosen ctest test (default: all of them) RUNS times, COPIES at once,
# optionally under CPU load (stress-ng when installed, else a busy loop per
# core). Prints the failures of each test and the first failure's test name
# and report; exits non-zero when any run failed.
#   scripts/stress-tests.sh [-n RUNS] [-j COPIES] [--load] [--no-build] [TEST...]
# TEST is a ctest name such as zq_server_0 or zq_local_deployment_1.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=20 copies=1 load=0 build_first=1
tests=()
while (($#)); do
  case $1 in
    -n) runs=$2; shift 2 ;;
    -j) copies=$2; shift 2 ;;
    --load) load=1; shift ;;
    --no-build) build_first=0; shift ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) tests+=("$1"); shift ;;
  esac
done
((runs > 0 && copies > 0)) || { echo "RUNS and COPIES must be positive" >&2; exit 2; }

build=${ZQ_TEST_BUILD_DIR:-build/test}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

if ((build_first)); then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DZQ_SANITIZE=ON \
    -DZQ_WERROR="${ZQ_WERROR:-ON}" -DZQ_BUILD_BENCH=OFF -UZQ_UNITY_BATCH_SIZE >/dev/null
  # The binaries of the chosen tests only (their names less the shard number), else all.
  . scripts/build-jobs.sh
  jobs=${ZQ_BUILD_JOBS:-$(build_jobs 3)}
  targets=()
  for t in "${tests[@]}"; do targets+=("${t%_[0-9]*}_tests"); done
  if ((${#targets[@]})); then
    mapfile -t targets < <(printf '%s\n' "${targets[@]}" | sort -u)
    cmake --build "$build" -j "$jobs" --target "${targets[@]}"
  else
    cmake --build "$build" -j "$jobs"
  fi
fi

# Each test as one tab-separated line: name, time limit, working directory
# and its command line, with its own environment (the shard settings) first.
plan=$(ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, shlex, sys
wanted = set(sys.argv[1:])
for t in json.load(sys.stdin)["tests"]:
    if wanted and t["name"] not in wanted: continue
    if "command" not in t: sys.exit("test %s has no binary: build it first" % t["name"])
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    env = props.get("ENVIRONMENT", [])
    print("\t".join([t["name"], str(int(props.get("TIMEOUT", 1800))), props.get("WORKING_DIRECTORY", "."),
                     shlex.join(["env"] + env + t["command"])]))
' "${tests[@]}")
[[ -n $plan ]] || { echo "no test matches: ${tests[*]}" >&2; exit 2; }

logs=$(mktemp -d "${TMPDIR:-/tmp}/zelqo-stress.XXXXXX")
load_pids=()
stop_load() { for p in "${load_pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap stop_load EXIT
if ((load)); then
  if command -v stress-ng >/dev/null; then
    stress-ng --cpu "$(nproc)" --quiet & load_pids+=($!)
  else
    echo "stress-ng is not installed: loading every core with a busy loop"
    for _ in $(seq "$(nproc)"); do (while :; do :; done) & load_pids+=($!); done
  fi
fi

echo "$runs runs of each test, $copies at once$( ((load)) && echo ", under load"); logs in $logs"
total_failed=0 first=""
while IFS=$'\t' read -r name limit dir command; do
  failed=0
  for ((start = 1; start <= runs; start += copies)); do
    pids=()
    for ((i = start; i < start + copies && i <= runs; i++)); do
      (cd "$dir" && eval "timeout $limit $command") >"$logs/$name.$i.log" 2>&1 &
      pids+=("$!:$i")
    done
    for entry in "${pids[@]}"; do
      if ! wait "${entry%%:*}"; then
        failed=$((failed + 1))
        [[ -n $first ]] || first="$logs/$name.${entry##*:}.log"
      fi
    done
  done
  echo "$name: $failed of $runs runs failed"
  total_failed=$((total_failed + failed))
done <<<"$plan"

if [[ -z $first ]]; then
  echo "no failure"
  exit 0
fi
# The failed test: gtest's own verdict, else (an abort) the last test that started.
culprit=$(grep -m1 '^\[  FAILED  \] [A-Za-z]' "$first" | sed 's/^\[  FAILED  \] //; s/ (.*//' || true)
[[ -n $culprit ]] || culprit=$(grep '^\[ RUN      \]' "$first" | tail -1 | sed 's/^\[ RUN      \] //' || true)
echo "$total_failed failed runs; the first: ${culprit:-unknown test} ($first)"
# Its report: the sanitizer's, else the failing test's own output.
if grep -q '^==[0-9]*==ERROR' "$first"; then
  sed -n '/^==[0-9]*==ERROR/,$p' "$first" | head -80
else
  awk -v t="$culprit" 'index($0, "[ RUN      ] " t) { on = 1 } on { print } on && index($0, "[  FAILED  ] " t) { exit }' "$first" |
    head -80
fi
exit 1
