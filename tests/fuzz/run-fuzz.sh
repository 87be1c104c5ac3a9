#!/bin/bash
# Runs one fuzz target from its seed corpus for a bounded time: run-fuzz.sh BINARY SEEDS.
# New inputs go to a temporary folder, never into the committed seeds.
set -euo pipefail
bin=$1
seeds=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/davensil-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=0
"$bin" -seed=1 -runs="${DAVENSIL_FUZZ_RUNS:-3000}" -max_total_time=8 -timeout=10 \
  -rss_limit_mb=512 -malloc_limit_mb=512 -max_len=1048576 -print_final_stats=1 "$work" "$seeds"
