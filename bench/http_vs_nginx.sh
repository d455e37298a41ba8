#!/usr/bin/env bash
# The local API's throughput and tail latency beside nginx serving the same
# /api/health reply (body and headers), both pinned to the same two cores and
# driven by wrk over keep-alive connections at 1 and 64 connections. One run
# swings too much to judge by, so each side runs five times, turn about, and
# the medians are printed with their ratios (backend / nginx). Give more
# programs to measure them side by side in the same runs. Needs a quiet machine.
#   bench/http_vs_nginx.sh [seconds per run, default 10] [zelqo-desktop ...]
# ZQ_BENCH_CORES (default 0,1) pins the servers, ZQ_BENCH_LOAD_CORES (default
# 2,3) pins wrk.
set -euo pipefail
secs=10
programs=()
for arg in "$@"; do
  if [[ "$arg" =~ ^[0-9]+$ ]]; then secs=$arg; else programs+=("$(realpath "$arg")"); fi
done
cd "$(dirname "$0")/.."
runs=5
cores=${ZQ_BENCH_CORES:-0,1}
load_cores=${ZQ_BENCH_LOAD_CORES:-2,3}

missing=()
command -v nginx >/dev/null || missing+=(nginx-light)
command -v wrk >/dev/null || missing+=(wrk)
if ((${#missing[@]})); then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
nginx=$(command -v nginx || echo /usr/sbin/nginx)

if ((${#programs[@]} == 0)); then
  cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_BUILD_BENCH=ON >/dev/null
  . scripts/build-jobs.sh
  cmake --build build/bench -j "${ZQ_BUILD_JOBS:-$(build_jobs 2)}" --target zelqo-desktop >/dev/null
  programs=("$PWD/build/bench/src/desktop/zelqo-desktop")
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zq-http-vs-nginx.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_for() {
  for _ in $(seq 1 100); do curl -sf "$1" >/dev/null && return 0; sleep 0.2; done
  echo "no answer from $1" >&2
  exit 1
}

backend_ports=()
for i in "${!programs[@]}"; do
  port=$(free_port)
  ZQ_DATA_DIR=$work/data-$i PORT=$port taskset -c "$cores" "${programs[$i]}" --headless \
    >"$work/backend-$i.log" 2>&1 &
  pids+=($!)
  wait_for "http://127.0.0.1:$port/api/health"
  backend_ports+=("$port")
done
body=$(curl -sf "http://127.0.0.1:${backend_ports[0]}/api/health")
case $body in *"'"* | *'\'*) echo "the health body needs quoting this script does not do: $body" >&2; exit 1 ;; esac

nginx_port=$(free_port)
cat >"$work/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi;
  scgi_temp_path $work/scgi;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$nginx_port;
    location = /api/health {
      default_type application/json;
      add_header Access-Control-Allow-Origin "*" always;
      add_header Vary "origin, access-control-request-method, access-control-request-headers" always;
      return 200 '$body';
    }
  }
}
CONF
taskset -c "$cores" "$nginx" -c "$work/nginx.conf" -p "$work" &
pids+=($!)
wait_for "http://127.0.0.1:$nginx_port/api/health"

# wrk's requests per second and its p99 in microseconds.
measure() {
  local out
  out=$(taskset -c "$load_cores" wrk -t1 -c"$2" -d"${secs}s" --latency "http://127.0.0.1:$1/api/health")
  awk '
    /Requests\/sec:/ { rps = $2 }
    $1 == "99%" {
      v = $2; unit = v; sub(/[0-9.]+/, "", unit); sub(/[a-z]+$/, "", v)
      p99 = v * (unit == "s" ? 1e6 : unit == "ms" ? 1e3 : 1)
    }
    END { printf "%.0f %.0f\n", rps, p99 }' <<<"$out"
}

. bench/median.sh

# Side 0.. are the programs, the last one nginx; each run measures every side once.
ports=("${backend_ports[@]}" "$nginx_port")
nginx_side=$((${#ports[@]} - 1))
printf '%-12s %-8s %12s %12s %12s %12s %8s %8s\n' connections program backend_rps nginx_rps backend_p99us nginx_p99us rps_x p99_x
for c in 1 64; do
  for s in "${!ports[@]}"; do measure "${ports[$s]}" "$c" >/dev/null; done  # warm-up
  for _ in $(seq "$runs"); do
    for s in "${!ports[@]}"; do
      read -r rps p99 < <(measure "${ports[$s]}" "$c")
      echo "$rps" >>"$work/rps-$c-$s"
      echo "$p99" >>"$work/p99-$c-$s"
    done
  done
  n_rps=$(median <"$work/rps-$c-$nginx_side")
  n_p99=$(median <"$work/p99-$c-$nginx_side")
  for ((s = 0; s < nginx_side; s++)); do
    b_rps=$(median <"$work/rps-$c-$s")
    b_p99=$(median <"$work/p99-$c-$s")
    awk -v c="$c" -v s="$s" -v br="$b_rps" -v nr="$n_rps" -v bp="$b_p99" -v np="$n_p99" \
      'BEGIN { printf "%-12s %-8s %12d %12d %12d %12d %8.2f %8.2f\n", c, s, br, nr, bp, np, br / nr, bp / np }'
  done
done
if ((nginx_side > 1)); then
  for s in "${!programs[@]}"; do echo "program $s: ${programs[$s]}"; done
fi
