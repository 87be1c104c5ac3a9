#!/usr/bin/env bash
# A card whose reads hang in the kernel, clicked through as a user does, cycle after cycle:
# the window test hungCardLeavesNothingBehind clicks a file whose read hangs, then another
# file (or presses F5) while the request is out, releases the card (its bytes arrive after
# the read was abandoned) and clicks a third file, and checks that the window answered, that
# no file shows another's text, that a healthy image previews meanwhile, and that threads and
# memory come back to where they were. The card is a FUSE file system
# (tests/fixtures/bad_sector_fuse.c --hang-until) holding one stretch: on NTFS the MFT record
# of the file (read into the engine's window of records) or its data, on FAT its data.
# Arguments: the build folder, then optionally the window test program to run and the cycles
# of each row. The ctest entry ..._asan runs the program linked with the core built with
# AddressSanitizer: the heap stays sound when the abandoned request is answered, and a report
# ends the program and fails the test.
set -uo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
SRC=$(cd "$(dirname "$0")/../.." && pwd)
TEST="${2:-$BUILD/tests/mainwindow_tst_failures_shown}"
CYCLES="${3:-25}"
export PATH="$PATH:/usr/sbin:/sbin" LC_ALL=C.UTF-8
[ -x "$TEST" ] || { echo "FAIL: $TEST was not built"; exit 1; }
# shellcheck source=../engine/bad_sectors_common.sh
. "$SRC/tests/engine/bad_sectors_common.sh"
for t in mkfs.fat mcopy mkntfs ntfscp python3; do
  command -v "$t" >/dev/null || { echo "SKIP: $t is missing"; exit 77; }
done
W=$(mktemp -d)
fusepids=()
cleanup() {
  for m in "$W"/mnt-*; do
    [ -d "$m" ] || continue
    : > "$W/release-${m##*/mnt-}"
    fusermount3 -u "$m" 2>/dev/null
  done
  for p in "${fusepids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$W"
}
trap cleanup EXIT
badfs_built || { echo "SKIP: $why_not"; exit 77; }

export MTOOLS_SKIP_CHECK=1
mkdir "$W/files"
seq -f 'line %06g of a long letter' 1 12000 > "$W/files/SLOW.TXT"
printf 'second note\n' > "$W/files/B.TXT"
printf 'Tail of the card\n' > "$W/files/TAIL.TXT"
printf 'healthy text\n' > "$W/files/HEALTHY.TXT"
# The healthy image, on another file system than the cards.
truncate -s 4M "$W/healthy.img" && mkfs.fat -n HEALTHY "$W/healthy.img" >/dev/null &&
  mcopy -i "$W/healthy.img" "$W/files/HEALTHY.TXT" ::/HEALTHY.TXT || { echo "FAIL: cannot make the healthy image"; exit 1; }
# The FAT card.
truncate -s 8M "$W/fat.img" && mkfs.fat -n CARD "$W/fat.img" >/dev/null &&
  for f in SLOW.TXT B.TXT TAIL.TXT; do mcopy -i "$W/fat.img" "$W/files/$f" "::/$f" || exit 1; done ||
  { echo "FAIL: cannot make the FAT card"; exit 1; }
# The NTFS card: the long text's record and the others' lie in different windows of records
# (fillers between them).
truncate -s 16M "$W/ntfs.img" && mkntfs -F -Q -q -L CARD "$W/ntfs.img" >/dev/null 2>&1 &&
  ntfscp -f "$W/ntfs.img" "$W/files/SLOW.TXT" /SLOW.TXT >/dev/null 2>&1 || { echo "FAIL: cannot make the NTFS card"; exit 1; }
for i in $(seq 1 70); do
  printf 'filler %d\n' "$i" > "$W/files/F.TXT"
  ntfscp -f "$W/ntfs.img" "$W/files/F.TXT" "/F$i.TXT" >/dev/null 2>&1 || { echo "FAIL: cannot make the NTFS card"; exit 1; }
done
for f in B.TXT TAIL.TXT; do
  ntfscp -f "$W/ntfs.img" "$W/files/$f" "/$f" >/dev/null 2>&1 || { echo "FAIL: cannot make the NTFS card"; exit 1; }
done

# The sectors of the long text's data, and of its MFT record.
data_sectors() {
  local at
  at=$(grep -obaF 'line 000001 of a long letter' "$1" | head -1 | cut -d: -f1)
  [ -n "$at" ] || return 1
  echo "$((at / 512))-$(((at + $(stat -c %s "$W/files/SLOW.TXT") - 1) / 512))"
}
record_sectors() {
  python3 - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], 'rb').read()
bps, spc = struct.unpack_from('<H', data, 11)[0], data[13]
mft = struct.unpack_from('<Q', data, 48)[0] * bps * spc
name = 'SLOW.TXT'.encode('utf-16-le')
for n in range(16, 4096):
    at = mft + n * 1024
    if data[at:at + 4] == b'FILE' and name in data[at:at + 1024]:
        print('%d-%d' % (at // 512, at // 512 + 1))
        sys.exit(0)
sys.exit(1)
EOF
}
fat_data=$(data_sectors "$W/fat.img") || { echo "FAIL: the long text is not on the FAT card"; exit 1; }
ntfs_data=$(data_sectors "$W/ntfs.img") || { echo "FAIL: the long text is not on the NTFS card"; exit 1; }
ntfs_record=$(record_sectors "$W/ntfs.img") || { echo "FAIL: the long text's record is not on the NTFS card"; exit 1; }

# One card per row: the image, the stretch that hangs.
mount_card() {
  local name=$1 image=$2 range=$3
  mkdir "$W/mnt-$name"
  "$W/badfs" --direct --hang-until "$W/release-$name" "$image" "$range" "$W/mnt-$name" -f -o ro 2>"$W/fuse-$name.txt" &
  fusepids+=($!)
  for _ in $(seq 100); do [ -e "$W/mnt-$name/disk.img" ] && return 0; sleep 0.1; done
  echo "SKIP: the FUSE file system did not mount: $(cat "$W/fuse-$name.txt")"
  exit 77
}
mount_card fat "$W/fat.img" "$fat_data"
mount_card ntfsdata "$W/ntfs.img" "$ntfs_data"
mount_card ntfsmft "$W/ntfs.img" "$ntfs_record"

# Rows: the card, what the user does while the request is out, cycles.
rows=("fat next $CYCLES" "ntfsdata F5 $CYCLES" "ntfsmft next $CYCLES" "ntfsmft F5 $CYCLES")
programs=("$TEST")
failed=0
for program in "${programs[@]}"; do
  for row in "${rows[@]}"; do
    read -r card action cycles <<<"$row"
    rm -f "$W/release-$card" "$W/release-$card.armed" "$W/release-$card.held"
    DAVENSIL_HUNG_CARD="$W/mnt-$card/disk.img" DAVENSIL_HUNG_RELEASE="$W/release-$card" \
      DAVENSIL_HUNG_HEALTHY="$W/healthy.img" DAVENSIL_HUNG_FILE=SLOW.TXT \
      DAVENSIL_HUNG_OTHER=B.TXT DAVENSIL_HUNG_OTHER_TEXT="second note" \
      DAVENSIL_HUNG_THIRD=TAIL.TXT DAVENSIL_HUNG_THIRD_TEXT="Tail of the card" \
      DAVENSIL_HUNG_ACTION="$action" DAVENSIL_HUNG_CYCLES="$cycles" \
      ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:abort_on_error=1:quarantine_size_mb=16" \
      "$program" hungCardLeavesNothingBehind >"$W/out.txt" 2>&1
    status=$?
    : > "$W/release-$card"
    if [ "$status" = 0 ] && grep -q '^PASS   : TestFailuresShown::hungCardLeavesNothingBehind()' "$W/out.txt"; then
      echo "$(basename "$program") $card $action: $cycles cycles passed"
    else
      echo "FAIL: $(basename "$program") $card $action ended with status $status:"
      if grep -q 'ERROR: AddressSanitizer' "$W/out.txt"; then
        grep -A60 'ERROR: AddressSanitizer' "$W/out.txt"
      else
        tail -40 "$W/out.txt"
      fi
      failed=1
    fi
  done
done
exit $failed
