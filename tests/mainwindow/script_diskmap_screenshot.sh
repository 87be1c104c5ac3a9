#!/usr/bin/env bash
# Takes a screenshot of the drives view with its disk map under a virtual X server
# (<build>/screenshots/diskmap.png): a fixed disk with four partitions (FAT16, NTFS, Linux,
# FAT16) and free space after them; the map shows the disk and its four volumes,
# each marked with its file system's colour.
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
if ! command -v xvfb-run >/dev/null || ! command -v import >/dev/null; then
  echo "SKIP: xvfb-run or import (imagemagick) is missing"
  exit 77
fi
for tool in sfdisk mkfs.fat mkntfs mkfs.ext2; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
[ -x "$BUILD/tests/davensil_fixture_devices" ] || { echo "davensil_fixture_devices was not built"; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
chmod 700 "$WORK"
mkdir -m 700 "$WORK/run"
DISK="$WORK/fourparts.img"
truncate -s 128M "$DISK"
printf 'label: dos\nstart=2048, size=40960, type=6\nstart=43008, size=65536, type=7\nstart=108544, size=65536, type=83\nstart=174080, size=40960, type=6\n' |
  sfdisk -q "$DISK"
mkfs.fat -F 16 --offset 2048 -n SYSTEM "$DISK" 20480 >/dev/null 2>&1
truncate -s 32M "$WORK/p2.img"
mkntfs -F -Q -q -p 43008 -L DOCUMENTS "$WORK/p2.img" 2>/dev/null
dd if="$WORK/p2.img" of="$DISK" bs=512 seek=43008 conv=notrunc status=none
mkfs.ext2 -q -F -L linux -E offset=$((108544 * 512)) "$DISK" 32768 >/dev/null 2>&1
mkfs.fat -F 16 --offset 174080 -n PHOTOS "$DISK" 20480 >/dev/null 2>&1
# The disk stands as the machine's one fixed disk with its four volumes.
mkdir "$WORK/devices"
mv "$DISK" "$WORK/devices/disk0.img"
{
  printf '[sda]\nkind=disk\nfile=disk0.img\nmodel=Fixture Disk\n\n'
  n=1
  for part in 2048:40960 43008:65536 108544:65536 174080:40960; do
    printf '[sda%d]\nkind=volume\nparent=sda\npartition=%d\nstart=%d\nsize=%d\n\n' "$n" "$n" "${part%%:*}" "${part##*:}"
    n=$((n + 1))
  done
} > "$WORK/devices/devices.ini"
export DAVENSIL_DEVICE_ROOT="$WORK/devices"
export XDG_RUNTIME_DIR="$WORK/run"
mkdir "$WORK/app"
ln -s "$(cd "$(dirname "$0")/../.." && pwd)/Language" "$WORK/app/Language"
export DAVENSIL_APP_DIR="$WORK/app"
printf '[Main]\nLeft=0\nTop=0\nWidth=1280\nHeight=800\nMaximize=0\nTreeWidth=260\nRightPanelsWidth=260\n[DiskManager]\nIsOn=1\nHeight=220\nLegend=1\n' \
  > "$WORK/app/Settings.ini"
export XDG_CONFIG_HOME="$WORK/config"
mkdir -p "$BUILD/screenshots"
OUT="$BUILD/screenshots/diskmap.png"
rm -f "$OUT"
unset QT_QPA_PLATFORM
# Counts the pixels of one colour on the screenshot (defined again inside the X session,
# whose launcher does not pass shell functions on).
PIXELS='pixels() { convert "$OUT" -fill black +opaque "$1" -fill white -opaque "$1" -format "%[fx:int(mean*w*h+0.5)]" info:; }'
eval "$PIXELS"
export OUT PIXELS
# The map is drawn: beside the legend's own marks, the volumes carry the marks of FAT
# (0,204,0: two volumes) and NTFS (0,170,255: one volume). The legend alone holds fewer than
# 40 pixels of each colour, each volume's mark more than 30. A busy machine may take a while
# to draw the window: the picture is taken again every two seconds, for up to 30 seconds.
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  eval "$PIXELS"
  "$0" & pid=$!
  for try in $(seq 15); do
    sleep 2
    import -window root "$OUT"
    [ "$(pixels "#00CC00")" -ge 90 ] && [ "$(pixels "#00AAFF")" -ge 55 ] && break
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
' "$BUILD/tests/davensil_fixture_devices"
[ -s "$OUT" ] || { echo "no screenshot was written"; exit 1; }
echo "screenshot: $OUT"
for check in '#00CC00:90' '#00AAFF:55'; do
  count=$(pixels "${check%%:*}")
  echo "pixels of ${check%%:*}: $count"
  [ "$count" -ge "${check##*:}" ] || { echo "the disk map shows too few marks of colour ${check%%:*}"; exit 1; }
done
