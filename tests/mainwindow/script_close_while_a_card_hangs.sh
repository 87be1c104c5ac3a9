#!/usr/bin/env bash
# Closing the window while a preview's read hangs on a card closes at once: the card is a
# FUSE file system whose requests of one file hang until released (tests/fixtures/
# bad_sector_fuse.c --hang-until, armed once the card was analysed), and the hold ignores
# the kernel's interrupt (--ignore-interrupt), as a card in the block layer does. The window
# test closingWhileACardHangs previews that file and closes the window once a request is
# held: the window is gone and the settings are written while the card still holds the
# request. The kernel keeps a process whose request it has not let go, so the program ends
# (with status 0) once the card is released, not before.
set -uo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
SRC=$(cd "$(dirname "$0")/../.." && pwd)
TEST="$BUILD/tests/mainwindow_tst_failures_shown"
export PATH="$PATH:/usr/sbin:/sbin" LC_ALL=C.UTF-8
[ -x "$TEST" ] || { echo "FAIL: $TEST was not built"; exit 1; }
# shellcheck source=../engine/bad_sectors_common.sh
. "$SRC/tests/engine/bad_sectors_common.sh"
# shellcheck source=../support/processes.sh
. "$SRC/tests/support/processes.sh"
for t in mkfs.fat mcopy; do
  command -v "$t" >/dev/null || { echo "SKIP: $t is missing"; exit 77; }
done
W=$(mktemp -d)
pid=""
fusepid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  : > "$W/release"
  fusermount3 -u "$W/mnt" 2>/dev/null
  [ -n "$fusepid" ] && wait "$fusepid" 2>/dev/null
  rm -rf "$W"
}
trap cleanup EXIT
badfs_built || { echo "SKIP: $why_not"; exit 77; }

# The card of the window test: two notes, a long letter and a last note.
mkdir "$W/card" "$W/mnt"
(
  cd "$W/card" || exit 1
  export MTOOLS_SKIP_CHECK=1
  truncate -s 8M ../card.img && mkfs.fat -n CARD ../card.img >/dev/null &&
    printf 'first note\n' > A.TXT && printf 'second note\n' > B.TXT &&
    { printf '{\\rtf1 '; seq -f 'line %06g of a long letter\\par' 1 12000; printf '}'; } > SLOW.RTF &&
    printf 'Tail of the card\n' > TAIL.TXT &&
    for f in A.TXT B.TXT SLOW.RTF TAIL.TXT; do mcopy -i ../card.img "$f" "::/$f" || exit 1; done
) || { echo "FAIL: cannot make the card"; exit 1; }
# The sectors of the long letter: from the one its first line starts in.
at=$(grep -obaF 'line 000001 of a long letter' "$W/card.img" | head -1 | cut -d: -f1)
[ -n "$at" ] || { echo "FAIL: the long letter is not on the card"; exit 1; }
first=$((at / 512))
last=$((first + $(stat -c %s "$W/card/SLOW.RTF") / 512 + 1))
"$W/badfs" --direct --ignore-interrupt --hang-until "$W/release" "$W/card.img" "$first-$last" "$W/mnt" -f -o ro 2>"$W/fuse.txt" &
fusepid=$!
for _ in $(seq 100); do [ -e "$W/mnt/disk.img" ] && break; sleep 0.1; done
[ -e "$W/mnt/disk.img" ] || { echo "SKIP: the FUSE file system did not mount: $(cat "$W/fuse.txt")"; exit 77; }

DAVENSIL_HANGING_CARD="$W/mnt/disk.img" DAVENSIL_HANGING_CARD_HELD="$W/release.held" DAVENSIL_HANGING_CARD_ARM="$W/release.armed" \
  "$TEST" closingWhileACardHangs >"$W/out.txt" 2>&1 &
pid=$!
# The window test passes (the window gone, the settings written) while the card still holds
# the request (a few minutes at the most on a busy machine).
for _ in $(seq 3000); do
  grep -q '^PASS   : TestFailuresShown::closingWhileACardHangs()' "$W/out.txt" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -q '^PASS   : TestFailuresShown::closingWhileACardHangs()' "$W/out.txt" ||
  { echo "FAIL: the window did not close while the card held its request:"; cat "$W/out.txt"; exit 1; }
[ -e "$W/release.held" ] || { echo "FAIL: no request of the long letter was held"; cat "$W/out.txt"; exit 1; }
[ ! -e "$W/release" ] || { echo "FAIL: the card was released before the window closed"; exit 1; }
kill -0 "$fusepid" 2>/dev/null || { echo "FAIL: the card's file system ended: $(cat "$W/fuse.txt")"; exit 1; }
# The kernel lets the request go: the program ends, with status 0.
: > "$W/release"
if ! ended_within "$pid" 3000; then
  echo "FAIL: the program did not end once the card answered"
  cat "$W/out.txt"
  exit 1
fi
status=$ended_status
pid=""
[ "$status" = 0 ] || { echo "FAIL: the window test ended with status $status:"; cat "$W/out.txt"; exit 1; }
echo "the window closed and the settings were written while the card held its request; the program ended once it answered"
