#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through ctest; arguments
# go to ctest (e.g. ./test.sh -R engine_). Skipped tests are listed at the end with their
# reasons; the status is ctest's.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
BUILD=${DAVENSIL_BUILD_DIR:-build}
# A configured build folder is not configured again: the build re-runs the configuration by
# itself when a CMakeLists.txt changed or a source file came or went.
# CI builds what the tests run: the benchmarks proper (bench/bench_*, run by hand) are left
# out of its build.
configure=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
[ "${CI:-}" != true ] || configure+=(-DDAVENSIL_BUILD_BENCH_TIMERS=OFF)
if [ ! -f "$BUILD/build.ninja" ] || [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -G Ninja "${configure[@]}" >/dev/null
fi
cmake --build "$BUILD" --parallel "$(nproc)"

junit="$(cd "$BUILD" && pwd)/Testing/junit.xml"
rm -f "$junit"
rc=0
(cd "$BUILD" && ctest --output-on-failure --parallel "$(nproc)" --output-junit "$junit" "$@") || rc=$?
./scripts/skipped-tests.sh "$junit"
# One closing line with the counts of the run.
if [ -f "$junit" ]; then
  count() { grep -m1 -o "^[[:space:]]*$1=\"[0-9]*\"" "$junit" | grep -o '[0-9]*' || echo 0; }
  tests=$(count tests) failures=$(count failures) skipped=$(count skipped) disabled=$(count disabled)
  echo "ctest: $((tests - failures - skipped - disabled)) passed, $failures failed, $((skipped + disabled)) skipped"
fi
exit $rc
