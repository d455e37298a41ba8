#!/usr/bin/env bash
# Sets up a fresh machine, builds Zelqo and runs it: the window when a display
# is there (DISPLAY or WAYLAND_DISPLAY), else the backend alone.
# `./scripts/run.sh --headless` runs the backend alone in any case.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "run.sh: setting up (Debian and pinned npm packages; skipped when present)" >&2
./scripts/setup.sh
./scripts/build-release.sh
headless=0
args=()
for a in "$@"; do
  if [ "$a" = "--headless" ]; then headless=1; else args+=("$a"); fi
done
if [ "$headless" = 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset): running the backend alone" >&2
  headless=1
fi
if [ "$headless" = 1 ]; then
  echo "run.sh: zelqo-desktop --headless" >&2
  exec build/release/src/desktop/zelqo-desktop --headless ${args[@]+"${args[@]}"}
fi
echo "run.sh: zelqo-desktop with its window" >&2
exec build/release/src/desktop/zelqo-desktop ${args[@]+"${args[@]}"}
