#!/usr/bin/env bash
# File > Exit while the preview pane reads a message whose recipient list holds 200,000
# addresses: the window test exitWhileAMailIsRead (tst_preview_mail_headers) exits as soon
# as the pane is at the message; the view's work ends with the program, so the process
# ends within a generous bound instead of spinning on.
set -uo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
TEST="$BUILD/tests/preview_tst_preview_mail_headers"
[ -x "$TEST" ] || { echo "FAIL: $TEST was not built"; exit 1; }
# shellcheck source=../support/processes.sh
. "$(dirname "$0")/../support/processes.sh"
for t in mkfs.fat mcopy; do
  command -v "$t" >/dev/null || { echo "SKIP: $t is missing"; exit 77; }
done
W=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$W"
}
trap cleanup EXIT
"$TEST" exitWhileAMailIsRead >"$W/out.txt" 2>&1 &
pid=$!
# Three minutes at the most on a busy machine: the image is made and mounted first.
if ! ended_within "$pid" 1800; then
  echo "FAIL: the process did not end after File > Exit"
  cat "$W/out.txt"
  exit 1
fi
status=$ended_status
pid=""
grep -q '^PASS   : TestPreviewMailHeaders::exitWhileAMailIsRead()' "$W/out.txt" ||
  { echo "FAIL: the window test did not pass:"; cat "$W/out.txt"; exit 1; }
[ "$status" -eq 0 ] || { echo "FAIL: the process ended with $status"; cat "$W/out.txt"; exit 1; }
echo "the process ended after File > Exit"
