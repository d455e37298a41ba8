#!/usr/bin/env bash
# Fetches the grammar packages pinned in scripts/grammars.lock into a cache
# outside the work tree, one directory per package (NAME-VERSION), where
# cmake/ZqGrammars.cmake finds their C sources. `npm pack` only downloads the
# tarball: nothing is installed and no install script runs. Each tarball's
# SHA-512 must equal its pin before it is unpacked; a mismatch stops here,
# naming the package. Packages already unpacked under the same pin are kept.
#   ZQ_GRAMMAR_CACHE  the cache (default $XDG_CACHE_HOME/zelqo/grammars)
set -euo pipefail
cd "$(dirname "$0")/.."
cache=${ZQ_GRAMMAR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zelqo/grammars}
mkdir -p "$cache"

while read -r name version integrity rest; do
  [[ -z $name || $name == \#* ]] && continue
  dest=$cache/$name-$version
  if [[ -f $dest/.zq-integrity && $(<"$dest/.zq-integrity") == "$integrity" ]]; then
    continue
  fi
  work=$(mktemp -d "$cache/.fetch.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  echo "fetching $name@$version"
  npm pack --ignore-scripts --silent --pack-destination "$work" "$name@$version" >/dev/null
  tarball=$(find "$work" -maxdepth 1 -name '*.tgz' -print -quit)
  actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
  if [[ $actual != "$integrity" ]]; then
    echo "fetch-grammars: $name@$version: integrity mismatch (pinned $integrity, got $actual)" >&2
    exit 1
  fi
  mkdir "$work/package"
  tar -xzf "$tarball" -C "$work/package" --strip-components=1 --no-same-owner --no-same-permissions
  printf '%s' "$integrity" >"$work/package/.zq-integrity"
  rm -rf "$dest"
  mv "$work/package" "$dest"
  rm -rf "$work"
  trap - EXIT
done <scripts/grammars.lock
