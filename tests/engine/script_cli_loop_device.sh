#!/usr/bin/env bash
# A block device is read like an image file: "davensil_cli analyse /dev/loopN" over a FAT
# image attached read-only lists its files, the deleted one and those in a folder too, the
# same as the image file itself gives; "recover" restores them under their own names.
set -uo pipefail
BUILD=${1:?build folder}
CLI="$BUILD/bench/davensil_cli"
[ -x "$CLI" ] || { echo "FAIL: $CLI was not built"; exit 1; }
for tool in losetup mkfs.fat mcopy mmd mdel; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
W=$(mktemp -d)
LOOP=""
cleanup() {
  if [ -n "$LOOP" ]; then losetup -d "$LOOP" 2>/dev/null; fi
  rm -rf "$W"
}
trap cleanup EXIT

mkfs.fat -C -F 16 -n LOOPVOL "$W/vol.img" 16384 >/dev/null || { echo "FAIL: mkfs.fat"; exit 1; }
printf 'first file\n' >"$W/one.txt"
head -c 70000 /dev/urandom >"$W/two.bin"
printf 'gone\n' >"$W/gone.txt"
mmd -i "$W/vol.img" ::/SUB &&
  mcopy -i "$W/vol.img" "$W/one.txt" "$W/gone.txt" :: &&
  mcopy -i "$W/vol.img" "$W/two.bin" ::/SUB &&
  mdel -i "$W/vol.img" ::/gone.txt || { echo "FAIL: mtools"; exit 1; }

if ! LOOP=$(losetup -r -f --show "$W/vol.img" 2>"$W/losetup.err"); then
  LOOP=""
  echo "SKIP: no loop device can be attached here ($(head -c 200 "$W/losetup.err"))"
  exit 77
fi
[ -b "$LOOP" ] || { echo "SKIP: losetup gave no block device ($LOOP)"; exit 77; }

# The name, size and deleted mark of every line, sorted.
listing() { cut -f1-3 | sort; }
if ! "$CLI" analyse "$LOOP" >"$W/device.out" 2>"$W/device.err"; then
  echo "FAIL: davensil_cli analyse $LOOP ended with an error:"; cat "$W/device.err"; exit 1
fi
if grep -q "too small" "$W/device.err"; then
  echo "FAIL: the device was called too small:"; cat "$W/device.err"; exit 1
fi
"$CLI" analyse "$W/vol.img" >"$W/file.out" 2>/dev/null || { echo "FAIL: the image file itself"; exit 1; }

failed=0
expect_line() {
  if ! listing <"$W/device.out" | grep -qxF -- "$1"; then
    echo "FAIL: no line \"$1\" in the device's listing:"; cat "$W/device.out"; failed=1
  fi
}
expect_line $'/one.txt\t11\t0'
expect_line $'/SUB/two.bin\t70000\t0'
expect_line $'/?one.txt\t5\t1'
if ! diff <(listing <"$W/device.out") <(listing <"$W/file.out") >/dev/null; then
  echo "FAIL: the device and its image file list differently:"
  diff <(listing <"$W/device.out") <(listing <"$W/file.out")
  failed=1
fi
# Restored from the device, the files keep their names' case and their bytes.
"$CLI" recover "$LOOP" "$W/out" >/dev/null 2>"$W/recover.err"
for pair in "one.txt:$W/one.txt" "SUB/two.bin:$W/two.bin"; do
  name=${pair%%:*} source=${pair#*:}
  got=$(find "$W/out" -path "*/$name" -type f | head -1)
  if [ -z "$got" ] || ! cmp -s "$got" "$source"; then
    echo "FAIL: $name was not restored whole under that name:"; find "$W/out" -type f; cat "$W/recover.err"; failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "PASS: davensil_cli analyse $LOOP lists $(wc -l <"$W/device.out") entries"
exit "$failed"
