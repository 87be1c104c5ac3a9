#!/usr/bin/env bash
# Takes a screenshot of the program under a virtual X server, opened on a small FAT image,
# and leaves it at <build>/screenshots/mainwindow.png for anyone to look at.
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
if ! command -v xvfb-run >/dev/null || ! command -v import >/dev/null; then
  echo "SKIP: xvfb-run or import (imagemagick) is missing"
  exit 0
fi
[ -x "$BUILD/davensil" ] || { echo "davensil was not built"; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
chmod 700 "$WORK"
mkdir -m 700 "$WORK/run"
IMAGE="$WORK/card.img"
if command -v mkfs.fat >/dev/null; then
  truncate -s 8M "$IMAGE"
  mkfs.fat -n PHOTOS "$IMAGE" >/dev/null
  if command -v mcopy >/dev/null; then
    echo "holiday notes" > "$WORK/notes.txt"
    MTOOLS_SKIP_CHECK=1 mcopy -i "$IMAGE" "$WORK/notes.txt" ::/NOTES.TXT
  fi
else
  head -c 8388608 /dev/zero > "$IMAGE"
fi
mkdir -p "$BUILD/screenshots"
OUT="$BUILD/screenshots/mainwindow.png"
rm -f "$OUT"
export XDG_RUNTIME_DIR="$WORK/run"
# The program folder of this run holds its settings; the language files stand beside them.
mkdir "$WORK/app"
ln -s "$(cd "$(dirname "$0")/../.." && pwd)/Language" "$WORK/app/Language"
export DAVENSIL_APP_DIR="$WORK/app"
export XDG_CONFIG_HOME="$WORK/config"
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  "$0" "dsk_file $1" & pid=$!
  sleep 4
  import -window root "$2"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
' "$BUILD/davensil" "$IMAGE" "$OUT"
[ -s "$OUT" ] || { echo "no screenshot was written"; exit 1; }
# The picture is not one flat colour: a window was drawn.
colours=$(convert "$OUT" -format %k info:)
echo "screenshot: $OUT ($colours colours)"
[ "$colours" -gt 50 ]
