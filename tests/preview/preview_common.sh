# shellcheck shell=bash
# What the script tests of davensil_preview in this folder share; a test sources it and calls
# preview_setup first:
#   . "$(dirname "$0")/preview_common.sh"
#   preview_setup "${1:-build}" TOOL...
# Ends the test (SKIP, status 77) when the build folder has no bench/davensil_preview or a TOOL
# is not installed. Sets build, src (the source tree), driver (the program), the work folder
# work (removed at the end) and mtools' settings.

# fail TEXT...: ends the test failed.
fail() {
  echo "FAIL: $*"
  exit 1
}

preview_setup() {
  build=$1
  shift
  src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  driver="$build/bench/davensil_preview"
  [ -x "$driver" ] || { echo "SKIP: $driver was not built"; exit 77; }
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export MTOOLS_SKIP_CHECK=1
}

# fat16_image IMAGE SIZE LABEL: a new empty FAT16 file system that fills a new image file of
# SIZE (truncate's sizes: 16M).
fat16_image() {
  truncate -s "$2" "$1" && mkfs.fat -F 16 -n "$3" "$1" >/dev/null || fail "mkfs.fat"
}

# copy_twice IMAGE FILE LIVE GONE: FILE into IMAGE's root twice, as LIVE and as GONE. Once
# every file is in, delete_gone IMAGE deletes the GONE copies (none before: a later copy would
# take a deleted one's place).
gone=()
copy_twice() {
  mcopy -i "$1" "$2" "::/$3" && mcopy -i "$1" "$2" "::/$4" || fail "mcopy $2"
  gone+=("$4")
}
delete_gone() {
  local g
  for g in "${gone[@]}"; do mdel -i "$1" "::/$g" || fail "mdel $g"; done
}

# summary_mib LINES WHAT: the MiB the driver's summary in LINES gives after WHAT ("peak
# memory", "at the end"); nothing when it gives none.
summary_mib() {
  sed -n "s/.*$2 \([0-9.]*\) MiB.*/\1/p" "$1"
}

# below MIB LIMIT: whether MIB (a number, maybe with decimals) is below LIMIT.
below() {
  awk -v p="$1" -v l="$2" 'BEGIN { exit !(p < l) }'
}
