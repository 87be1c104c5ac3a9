#!/usr/bin/env bash
# Takes a screenshot of the program under a virtual X server, opened on a small FAT image,
# and leaves it at <build>/screenshots/mainwindow.png for anyone to look at.
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
if ! command -v xvfb-run >/dev/null || ! command -v import >/dev/null; then
  echo "SKIP: xvfb-run or import (imagemagick) is missing"
  exit 77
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
# Fixture devices: a fixed disk with two FAT16 volumes and a removable stick.
DEV="$WORK/devices"
mkdir "$DEV"
if command -v sfdisk >/dev/null && command -v mkfs.fat >/dev/null; then
  (cd "$DEV"
   truncate -s 64M disk0.img
   printf 'label: dos\nstart=2048, size=40960, type=6\nstart=43008, size=40960, type=6\n' | sfdisk -q disk0.img
   mkfs.fat -F 16 --offset 2048 -n SYSTEM disk0.img 20480 >/dev/null 2>&1
   mkfs.fat -F 16 --offset 43008 -n DATA disk0.img 20480 >/dev/null 2>&1
   truncate -s 16M stick.img
   printf 'label: dos\nstart=2048, type=6\n' | sfdisk -q stick.img
   mkfs.fat -F 16 --offset 2048 -n STICK stick.img 15360 >/dev/null 2>&1
   printf '[sda]\nkind=disk\nfile=disk0.img\nmodel=Fixture Disk\n\n[sda1]\nkind=volume\nparent=sda\npartition=1\nstart=2048\nsize=40960\nmount=/\n\n[sda2]\nkind=volume\nparent=sda\npartition=2\nstart=43008\nsize=40960\n\n[sdb]\nkind=disk\nfile=stick.img\nremovable=1\nmodel=Fixture Stick\n\n[sdb1]\nkind=volume\nparent=sdb\npartition=1\nstart=2048\nsize=30720\n' > devices.ini)
fi
export DAVENSIL_DEVICE_ROOT="$DEV"
mkdir -p "$BUILD/screenshots"
OUT="$BUILD/screenshots/mainwindow.png"
rm -f "$OUT"
export XDG_RUNTIME_DIR="$WORK/run"
# The program folder of this run holds its settings; the language files stand beside them.
mkdir "$WORK/app"
ln -s "$(cd "$(dirname "$0")/../.." && pwd)/Language" "$WORK/app/Language"
export DAVENSIL_APP_DIR="$WORK/app"
printf '[Main]\nLeft=0\nTop=0\nWidth=1280\nHeight=800\nMaximize=0\nTreeWidth=300\nRightPanelsWidth=260\n' > "$WORK/app/Settings.ini"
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

# The same in Arabic: the whole window reads right to left.
RTL="$BUILD/screenshots/mainwindow-rtl.png"
rm -f "$RTL"
printf '[Main]\nLanguage=Arabic\nLeft=0\nTop=0\nWidth=1280\nHeight=800\nMaximize=0\nTreeWidth=300\nRightPanelsWidth=260\n' > "$WORK/app/Settings.ini"
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  "$0" & pid=$!
  sleep 4
  import -window root "$1"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
' "$BUILD/davensil" "$RTL"
[ -s "$RTL" ] || { echo "no right-to-left screenshot was written"; exit 1; }
echo "screenshot: $RTL"
