#!/usr/bin/env bash
# Installs the Debian packages the build needs and the pinned npm packages it
# compiles from; skips what is already there. Chromium runs the web UI's
# browser tests (driven by the pinned playwright-core; no browser is downloaded).
# Boost comes as the 1.81 packages only: the unversioned ones are 1.74 and conflict.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build ccache mold lld pkg-config git
  libboost1.81-dev
  nlohmann-json3-dev libsqlite3-dev sqlite3 libgit2-dev libpcre2-dev
  libspdlog-dev libfmt-dev libtomlplusplus-dev
  libssl-dev zlib1g-dev libbrotli-dev uuid-dev libcurl4-openssl-dev
  libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev brotli
  xvfb xauth dbus-daemon xdotool libglib2.0-bin libglib2.0-dev
  libsodium-dev libarchive-dev xz-utils
  libtree-sitter-dev
  libngtcp2-dev libngtcp2-crypto-gnutls-dev libgnutls28-dev
  libavahi-core-dev libavahi-common-dev iproute2 util-linux
  chromium chromium-driver
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node.js and npm (the skill host, pinned npm packages): Debian's, only where
# the command is missing; a Node.js that brings its own npm needs nothing.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The npm step: the pinned npm packages, each checked against the integrity in
# its lockfile and installed without install scripts.
"$(dirname "$0")/fetch-grammars.sh"
# The skill host's packages, exactly as its lockfile pins them: npm refuses a
# tarball whose digest differs.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
host="$root/packages/skill-host"
if ! cmp -s "$host/package-lock.json" "$host/node_modules/.installed-lock.json" 2>/dev/null; then
  (cd "$host" && npm ci --ignore-scripts --omit=dev --no-audit --no-fund --loglevel=error &&
    cp package-lock.json node_modules/.installed-lock.json)
fi
# The web UI's packages (its build, its tests and their browser driver),
# exactly as its lockfile pins them.
web="$root/web"
if ! cmp -s "$web/package-lock.json" "$web/node_modules/.installed-lock.json" 2>/dev/null; then
  (cd "$web" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error &&
    cp package-lock.json node_modules/.installed-lock.json)
fi
