#!/usr/bin/env bash
# Builds the optimised zelqo-desktop and task_tool_server in build/release,
# the programs run.sh and interop.sh start. Line tables only (-g1): a crash's
# backtrace keeps its files and lines, and a compile job stays near 1 GB
# (cmake/ZqTargets.cmake batches two sources in optimised builds).
set -euo pipefail
cd "$(dirname "$0")/.."
flags="-O2 -g1 -DNDEBUG"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_BUILD_TESTS=OFF \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" -UZQ_UNITY_BATCH_SIZE >/dev/null
. scripts/build-jobs.sh
jobs=${ZQ_BUILD_JOBS:-$(build_jobs 1)}
echo "building zelqo-desktop and task_tool_server in build/release with $jobs jobs (a first build takes several minutes)" >&2
cmake --build build/release -j "$jobs" --target zelqo-desktop task_tool_server >&2
