# Sourced by the benchmark scripts: waits until the backend started as
# process $2 answers GET /api/health on port $1, looking every $4 seconds;
# should it end first, prints its log $3 and exits.
await_health() {
  local port=$1 pid=$2 log=$3 every=$4
  until curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/api/health"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "$(basename "$0"): the backend ended before answering:" >&2
      cat "$log" >&2
      exit 1
    fi
    sleep "$every"
  done
}
