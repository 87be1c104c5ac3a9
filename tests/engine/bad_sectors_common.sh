# shellcheck shell=bash
# What the script tests of davensil_cli over sources with bad sectors share; a test sources it
# and calls bad_sectors_setup first:
#   . "$(dirname "$0")/bad_sectors_common.sh"
#   bad_sectors_setup "${1:-}" PROGRAM TOOL...
# Ends the test (SKIP, status 77) when a TOOL is not installed, or (FAIL, status 1) when the
# build folder has no bench/PROGRAM. Sets BUILD, SRC (the source tree), CLI (the program), the
# work folder W (removed at the end, once the loop device LOOP is detached and the FUSE file
# systems at $W/mnt and $W/mnt-* are unmounted), fail=0, passed=0, EIO (the text of a failed
# read) and the C.UTF-8 locale; the system folders are on the PATH.

bad_sectors_setup() {
  BUILD=${1:?build folder}
  CLI="$BUILD/bench/$2"
  shift 2
  SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  export PATH="$PATH:/usr/sbin:/sbin" LC_ALL=C.UTF-8
  local t
  for t in "$@"; do
    command -v "$t" >/dev/null || { echo "SKIP: $t is missing"; exit 77; }
  done
  [ -x "$CLI" ] || { echo "FAIL: $CLI was not built"; exit 1; }
  W=$(mktemp -d)
  LOOP=""
  trap bad_sectors_cleanup EXIT
  fail=0
  passed=0
  EIO="Input/output error"
}

bad_sectors_cleanup() {
  [ -n "$LOOP" ] && losetup -d "$LOOP" 2>/dev/null
  local m
  for m in "$W"/mnt "$W"/mnt-*; do [ -d "$m" ] && fusermount3 -u "$m" 2>/dev/null; done
  rm -rf "$W"
}

# badfs_built: builds the FUSE file system of tests/fixtures/bad_sector_fuse.c as $W/badfs;
# false, with why_not saying why, where FUSE cannot be used here.
badfs_built() {
  why_not=""
  local t
  for t in gcc pkg-config fusermount3; do
    command -v "$t" >/dev/null || { why_not="$t is missing"; return 1; }
  done
  pkg-config --exists fuse3 2>/dev/null || { why_not="the fuse3 development files are missing"; return 1; }
  [ -r /dev/fuse ] && [ -w /dev/fuse ] || { why_not="/dev/fuse is not usable here"; return 1; }
  # shellcheck disable=SC2046  # the compiler's flags are separate words
  gcc -O1 -w -o "$W/badfs" "$SRC/tests/fixtures/bad_sector_fuse.c" $(pkg-config --cflags --libs fuse3) ||
    { why_not="cannot build the FUSE file system"; return 1; }
}

# expect NAME STATUS WANT_OUT WANT_ERR COMMAND...: the command ends with STATUS within a
# generous bound, its output holds WANT_OUT and its standard error WANT_ERR (fixed strings;
# empty: not checked). Counts in passed, or says what failed and sets fail.
expect() {
  local name=$1 want=$2 out=$3 err=$4; shift 4
  timeout 600 "$@" >"$W/out" 2>"$W/err"
  local rc=$?
  if [ "$rc" -eq "$want" ] && { [ -z "$out" ] || grep -qF -- "$out" "$W/out"; } &&
     { [ -z "$err" ] || grep -qF -- "$err" "$W/err"; }; then
    passed=$((passed + 1))
  else
    echo "FAIL: $name: status $rc (want $want), output:"; head -40 "$W/out"; echo "standard error:"; head -40 "$W/err"
    fail=1
  fi
}

# Little-endian fields of an image: u16 / u32 IMAGE BYTE print one; put8 / put16 / put32
# IMAGE BYTE VALUE write one in place.
u16() { od -An -tu2 -j"$2" -N2 "$1" | tr -d ' '; }
u32() { od -An -tu4 -j"$2" -N4 "$1" | tr -d ' '; }
put8() { printf "$(printf '\\%03o' $(($3 & 255)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
put16() { printf "$(printf '\\%03o\\%03o' $(($3 & 255)) $(($3 >> 8)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
put32() { put16 "$1" "$2" $(($3 & 65535)) && put16 "$1" $(($2 + 2)) $((($3 >> 16) & 65535)); }
