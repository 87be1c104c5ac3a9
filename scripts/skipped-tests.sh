#!/usr/bin/env bash
# Lists the tests that a ctest run skipped, with their reasons, from the run's JUnit file
# (ctest --output-junit FILE):
#   scripts/skipped-tests.sh FILE           one block per skipped test: its name, then the
#                                           "SKIP" lines of its output (the reasons)
#   scripts/skipped-tests.sh --names FILE   the names only, one a line
set -euo pipefail
names_only=0
if [ "${1:-}" = "--names" ]; then names_only=1; shift; fi
junit=${1:?usage: skipped-tests.sh [--names] JUNIT-FILE}
[ -f "$junit" ] || exit 0
awk -v names_only="$names_only" '
  function unescape(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
    gsub(/&amp;/, "\\&", s)
    return s
  }
  /<testcase / {
    name = ""; skipped = 0; inout = 0; reasons = 0
    if (match($0, /name="[^"]*"/)) name = unescape(substr($0, RSTART + 6, RLENGTH - 7))
    skipped = ($0 ~ /status="notrun"/)
    if (skipped) {
      count++
      if (names_only) print name
      else { if (count == 1) print "Skipped tests and their reasons:"; print "  " name }
    }
    next
  }
  !skipped || names_only { next }
  /<skipped message=/ {
    if (match($0, /message="[^"]*"/)) why = unescape(substr($0, RSTART + 9, RLENGTH - 10))
    next
  }
  /<system-out>/ { inout = 1; sub(/.*<system-out>/, "") }
  inout {
    line = $0
    done = sub(/<\/system-out>.*/, "", line)
    line = unescape(line)
    if (line ~ /^(SKIP|QSKIP)/) { print "      " line; reasons++ }
    if (done) { inout = 0; if (!reasons) print "      (" why ")" }
  }
' "$junit"
