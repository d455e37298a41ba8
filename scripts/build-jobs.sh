#!/usr/bin/env bash
# Sourced by the build scripts: build_jobs GB prints how many compile jobs
# to run at once: one per core this process may use, and no more than the
# free memory holds at GB gigabytes each (at least one), so that a machine
# with many cores and little memory does not run out while it compiles.
build_jobs() {
  local per_job=$1 mem_gb jobs
  mem_gb=$(awk '/^MemAvailable:/ { print int($2 / 1048576) }' /proc/meminfo)
  jobs=$(nproc)
  if (( mem_gb / per_job < jobs )); then jobs=$(( mem_gb / per_job > 0 ? mem_gb / per_job : 1 )); fi
  echo "$jobs"
}
