#!/usr/bin/env bash
# Drives the real agent programs through the real backend, each against a
# scripted model service of its own on loopback:
#   ./scripts/interop.sh [agent[@version]...]   (every agent and version when none is named)
# Installs the programs the lockfile in tests/interop pins into a cache
# outside the checkout (kept while the lockfile is unchanged), builds the
# optimised backend in build/release as run.sh does, and runs every chosen
# run in parallel: one line each, then "N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
./scripts/setup.sh >&2

lock=tests/interop/package-lock.json
digest=$(sha256sum "$lock" | cut -c1-16)
cache="${XDG_CACHE_HOME:-$HOME/.cache}/zelqo-interop/$digest"
if ! cmp -s "$lock" "$cache/node_modules/.installed-lock.json" 2>/dev/null; then
  echo "interop.sh: installing the agent programs into $cache (several GB, once per lockfile)" >&2
  rm -rf "$cache"
  mkdir -p "$cache"
  cp tests/interop/package.json "$lock" "$cache/"
  # npm install, not npm ci: npm leaves some other platforms' optional
  # packages out of a lockfile (those listed twice), and npm ci then refuses
  # it. What this platform installs is all in the lockfile, with integrity.
  (cd "$cache" && npm install --ignore-scripts --no-save --no-audit --no-fund --loglevel=error >&2 &&
    cmp -s package-lock.json "$root/$lock" && cp package-lock.json node_modules/.installed-lock.json)
fi

./scripts/build-release.sh

exec node "$root/tests/interop/run.mjs" --modules "$cache/node_modules" \
  --backend "$root/build/release/src/desktop/zelqo-desktop" "$@"
