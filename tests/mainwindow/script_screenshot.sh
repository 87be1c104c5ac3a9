#!/usr/bin/env bash
# Takes screenshots of the program under a virtual X server, opened on a small FAT image, as
# a user switches its language from the View menu's Language list with the keyboard:
# English (<build>/screenshots/mainwindow.png); Russian, re-labelled at once
# (mainwindow-ru.png); Arabic, which reads the other way, so the program asks and starts
# again by itself, and the image is handed to it again as a second start would
# (mainwindow-rtl.png).
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
if ! command -v xvfb-run >/dev/null || ! command -v import >/dev/null || ! command -v xdotool >/dev/null; then
  echo "SKIP: xvfb-run, import (imagemagick) or xdotool is missing"
  exit 77
fi
[ -x "$BUILD/tests/davensil_fixture_devices" ] || { echo "davensil_fixture_devices was not built"; exit 1; }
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
   printf '[sda]\nkind=disk\nfile=disk0.img\nmodel=Fixture Disk\n\n[sda1]\nkind=volume\nparent=sda\npartition=1\nstart=2048\nsize=40960\n\n[sda2]\nkind=volume\nparent=sda\npartition=2\nstart=43008\nsize=40960\n\n[sdb]\nkind=disk\nfile=stick.img\nremovable=1\nmodel=Fixture Stick\n\n[sdb1]\nkind=volume\nparent=sdb\npartition=1\nstart=2048\nsize=30720\n' > devices.ini)
fi
export DAVENSIL_DEVICE_ROOT="$DEV"
mkdir -p "$BUILD/screenshots"
EN="$BUILD/screenshots/mainwindow.png"
RU="$BUILD/screenshots/mainwindow-ru.png"
RTL="$BUILD/screenshots/mainwindow-rtl.png"
rm -f "$EN" "$RU" "$RTL"
export XDG_RUNTIME_DIR="$WORK/run"
# The program folder of this run holds its settings; the language files stand beside them.
mkdir "$WORK/app"
ln -s "$(cd "$(dirname "$0")/../.." && pwd)/Language" "$WORK/app/Language"
export DAVENSIL_APP_DIR="$WORK/app"
printf '[Main]\nLeft=0\nTop=0\nWidth=1280\nHeight=800\nMaximize=0\nTreeWidth=300\nRightPanelsWidth=260\n' > "$WORK/app/Settings.ini"
export XDG_CONFIG_HOME="$WORK/config"
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -u
  program=$0 image=$1 en=$2 ru=$3 rtl=$4
  # Keys go to a window of the program (there is no window manager to focus it): the main
  # window is the first one made, a question the last one.
  focus() {
    local w
    w=$(timeout 20 xdotool search --sync --onlyvisible --name "Davensil" | sort -n | "$1" -n 1)
    [ -n "$w" ] && xdotool windowfocus --sync "$w"
    sleep 0.3
  }
  # How many windows of the program show (an open menu and its submenu count); waiting for
  # at least N of them, up to 20 seconds.
  shown() { xdotool search --onlyvisible --class davensil 2>/dev/null | wc -l; }
  wait_shown() {
    local k=0
    while [ "$(shown)" -lt "$1" ] && [ $k -lt 100 ]; do sleep 0.2; k=$((k + 1)); done
    [ "$(shown)" -ge "$1" ]
  }
  # Waits (up to a minute) until the command given succeeds.
  until_ok() {
    local k
    for k in $(seq 200); do "$@" && return 0; sleep 0.3; done
    return 1
  }
  # A screenshot into $1 that shows a drawn window; one that differs from the picture $2.
  drawn() { import -window root "$1" && [ "$(convert "$1" -format %k info:)" -gt 50 ]; }
  changed() {
    local d
    import -window root "$1" && d=$(compare -metric AE "$1" "$2" null: 2>&1 || true) && [ "${d%% *}" != 0 ]
  }
  menus_closed() { [ "$(shown)" -le 1 ]; }
  # Opens View (by its mnemonic key) and its Language list, trying again when a key was lost.
  open_languages() {
    local try
    for try in 1 2 3; do
      focus head; xdotool key "$1"
      if wait_shown 2; then
        sleep 0.3; xdotool key --delay 200 Up Up Right
        if wait_shown 3; then sleep 0.3; return 0; fi
      fi
      xdotool key Escape Escape; sleep 1
    done
    echo "the Language list did not open"; return 1
  }
  "$program" "dsk_file $image" & pid=$!
  timeout 60 xdotool search --sync --onlyvisible --name "Davensil" >/dev/null || { echo "no window"; exit 1; }
  sleep 4
  until_ok drawn "$en" || { echo "the window was not drawn"; exit 1; }
  # View (Alt+V), Language (the second item from the bottom), the third language: Russian.
  open_languages alt+v || exit 1
  xdotool key --delay 200 Down Down Return
  # The menus close and the window is drawn again in Russian.
  until_ok menus_closed || { echo "the menus stayed open"; exit 1; }
  until_ok changed "$ru" "$en" || { echo "the window did not change after the switch"; exit 1; }
  # The same in Russian (Alt+В), the first language: Arabic. The question about starting
  # again is answered OK with Enter; the same process starts the program afresh.
  open_languages alt+Cyrillic_ve || exit 1
  xdotool key Return; sleep 2
  wait_shown 2 || { echo "no question about starting again"; exit 1; }
  focus tail; xdotool key Return
  sleep 5
  kill -0 "$pid" 2>/dev/null || { echo "the program did not start again"; exit 1; }
  # Its window shows once its single-instance channel is open.
  timeout 60 xdotool search --sync --onlyvisible --name "Davensil" >/dev/null || { echo "no window after the restart"; exit 1; }
  sleep 2
  # The image again, as a second start of the program hands it to the running one.
  timeout 60 "$program" "dsk_file $image" || { echo "the restarted program took no command"; exit 1; }
  # The screenshot once the window is drawn again, right to left.
  until_ok drawn "$rtl" && until_ok changed "$rtl" "$ru" || { echo "the window was not drawn after the restart"; exit 1; }
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
' "$BUILD/tests/davensil_fixture_devices" "$IMAGE" "$EN" "$RU" "$RTL"
for shot in "$EN" "$RU" "$RTL"; do
  [ -s "$shot" ] || { echo "no screenshot $shot was written"; exit 1; }
  # The picture is not one flat colour: a window was drawn.
  colours=$(convert "$shot" -format %k info:)
  echo "screenshot: $shot ($colours colours)"
  [ "$colours" -gt 50 ] || { echo "$shot shows no window"; exit 1; }
done
# The switches were made and kept: the user's settings name Arabic after the restart (the
# settings shipped beside the program stay defaults only).
grep -q '^Language=Arabic' "$XDG_CONFIG_HOME/Tolvar Davensil 3.9/Settings.ini" || { echo "the language switch was not kept"; exit 1; }
# The three pictures differ: each switch re-labelled the window.
for pair in "$EN $RU" "$RU $RTL"; do
  set -- $pair
  diff=$(compare -metric AE "$1" "$2" null: 2>&1 || true)
  echo "pixels changed from $(basename "$1") to $(basename "$2"): $diff"
  [ "${diff%% *}" != 0 ] || { echo "the language switch changed nothing on screen"; exit 1; }
done
