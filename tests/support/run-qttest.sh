#!/usr/bin/env bash
# Runs one Qt Test program for ctest. Qt Test ends with status 0 when functions were
# skipped; then this ends with 77 (ctest's SKIP_RETURN_CODE), so ctest shows the program as
# skipped. The program's own "SKIP   :" lines give the reasons.
set -u
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" >"$log" 2>&1
rc=$?
cat "$log"
[ "$rc" -eq 0 ] || exit "$rc"
grep -qE '^Totals: [0-9]+ passed, 0 failed, [1-9][0-9]* skipped' "$log" && exit 77
exit 0
