#!/usr/bin/env bash
# Sets up a fresh machine, builds every test with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs them all. Warnings are errors as in CI,
# whose build is then this one and comes from the same compiler cache;
# ZQ_WERROR=OFF relaxes that while iterating.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build=${ZQ_TEST_BUILD_DIR:-build/test}
# The project's own unity batches, whatever an older build tree kept: CI then
# compiles the very same batches and finds them in the compiler cache.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DZQ_SANITIZE=ON \
  -DZQ_WERROR="${ZQ_WERROR:-ON}" -DZQ_BUILD_BENCH=OFF -UZQ_UNITY_BATCH_SIZE >/dev/null
# A sanitizer unity batch takes up to 3 GB while it compiles.
. scripts/build-jobs.sh
cmake --build "$build" -j "${ZQ_BUILD_JOBS:-$(build_jobs 3)}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
