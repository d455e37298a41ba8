#!/bin/sh
# Runs a compile through ccache, first removing the precompiled header the
# compile is about to replace: ccache would hash the old one as an input, and
# as GCC writes a different file on every run, an entry made over an old header
# would never be found by a clean clone (nor would the objects built on it).
prev=
for arg in "$@"; do
  if [ "$prev" = -o ]; then
    case $arg in *.gch) rm -f "$arg" ;; esac
  fi
  prev=$arg
done
exec "$@"
