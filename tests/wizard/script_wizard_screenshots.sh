#!/usr/bin/env bash
# Pictures of every page of the guided recovery wizard under a virtual X server: the wizard
# test walks the pages by their buttons (a FAT32 image carved for JPEG files, an NTFS image
# read for large deleted files) and saves each page it shows. The pictures are left in
# <build>/screenshots/wizard for anyone to look at.
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
if ! command -v xvfb-run >/dev/null || ! command -v convert >/dev/null; then
  echo "SKIP: xvfb-run or convert (imagemagick) is missing"
  exit 77
fi
TEST="$BUILD/tests/wizard_tst_master_flow"
[ -x "$TEST" ] || { echo "the wizard flow test was not built"; exit 1; }
OUT="$BUILD/screenshots/wizard"
rm -rf "$OUT"
mkdir -p "$OUT"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export DAVENSIL_SOURCE_DIR="${DAVENSIL_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}"
export DAVENSIL_WIZARD_SHOTS="$OUT"
export QT_QPA_PLATFORM=xcb
export TMPDIR="$WORK"
xvfb-run -a -s "-screen 0 1280x800x24" "$TEST" >"$WORK/log" 2>&1 || { cat "$WORK/log"; exit 1; }
# The guided pages, the re-analyse page, the destination, the folder options, the saving
# and the finish frame.
missing=0
for page in 00 01 02 03 04 05 06 07 08 10 11; do
  f="$OUT/page-$page.png"
  if [ ! -s "$f" ]; then
    echo "no picture of page $page"
    missing=1
    continue
  fi
  colours=$(convert "$f" -format %k info:)
  echo "page $page: $f ($colours colours)"
  [ "$colours" -gt 20 ] || { echo "page $page is blank"; missing=1; }
done
exit $missing
