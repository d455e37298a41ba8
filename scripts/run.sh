#!/usr/bin/env bash
# Sets up a fresh machine, builds Zelqo and runs its backend without a window.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target zelqo-desktop task_tool_server
exec build/release/src/desktop/zelqo-desktop --headless "$@"
