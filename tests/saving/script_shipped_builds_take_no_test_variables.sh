#!/usr/bin/env bash
# The shipped core library, program and command-line tool read none of the environment
# variables through which the tests make syncs or reads fail or point a disc burn at a file:
# none of their names stands in those files. The test build of the tool
# (davensil_cli_faults) takes them, and is looked at to show that the search finds them.
set -uo pipefail
BUILD=${1:?build folder}
names=(DAVENSIL_SYNC_FAULTS DAVENSIL_DISC_DRIVES DAVENSIL_DISC_NO_SCAN DAVENSIL_READ_FAULTS)
fail=0
for f in "$BUILD/libdavensil_core.so" "$BUILD/davensil" "$BUILD/bench/davensil_cli"; do
  [ -f "$f" ] || { echo "FAIL: $f was not built"; fail=1; continue; }
  for n in "${names[@]}"; do
    if grep -qaF "$n" "$f"; then echo "FAIL: $(basename "$f") holds $n"; fail=1; fi
  done
done
faults="$BUILD/bench/davensil_cli_faults"
if [ -f "$faults" ]; then
  for n in DAVENSIL_SYNC_FAULTS DAVENSIL_READ_FAULTS; do
    grep -qaF "$n" "$faults" || { echo "FAIL: the test build of the tool does not take $n"; fail=1; }
  done
fi
[ "$fail" -eq 0 ] && echo "PASS"
exit "$fail"
