#!/usr/bin/env bash
# Installs the Debian packages the build needs; skips what is already there.
# Boost comes as the 1.81 packages only: the unversioned ones are 1.74 and conflict.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build ccache mold pkg-config git
  libboost1.81-dev
  nlohmann-json3-dev libsqlite3-dev sqlite3 libgit2-dev libpcre2-dev
  libspdlog-dev libfmt-dev libtomlplusplus-dev
  libssl-dev zlib1g-dev libbrotli-dev uuid-dev libcurl4-openssl-dev
  libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev brotli
  xvfb xauth dbus-daemon xdotool libglib2.0-bin libglib2.0-dev
  libsodium-dev libarchive-dev xz-utils
  libngtcp2-dev libngtcp2-crypto-gnutls-dev libgnutls28-dev
  libavahi-core-dev libavahi-common-dev iproute2 util-linux
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
