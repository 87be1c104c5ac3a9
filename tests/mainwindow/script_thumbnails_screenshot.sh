#!/bin/bash
# A screenshot of the file list's thumbnails view over a FAT image with JPEG files, taken
# under a virtual X server. The picture goes to <build>/screenshots/filelist_thumbnails.png.
# Skips (exit 77, with a message) when xvfb-run, the test program or an image tool is missing.
set -u
build="${1:-build}"
program="$build/tests/mainwindow_tst_filelist_thumbnails"
for tool in xvfb-run convert mkfs.fat mcopy mdel; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done
if [ ! -x "$program" ]; then
  echo "SKIP: $program was not built"
  exit 77
fi
mkdir -p "$build/screenshots"
shot="$build/screenshots/filelist_thumbnails.png"
rm -f "$shot"
# The X server of xvfb-run; the program draws through the xcb platform there.
env -u QT_QPA_PLATFORM DAVENSIL_SCREENSHOT="$shot" \
  xvfb-run -a -s "-screen 0 1024x768x24" "$program" -platform xcb >"$build/screenshots/filelist_thumbnails.log" 2>&1
rc=$?
if [ $rc -ne 0 ]; then
  echo "FAIL: the thumbnails program ended with $rc"
  cat "$build/screenshots/filelist_thumbnails.log"
  exit 1
fi
if [ ! -s "$shot" ]; then
  echo "FAIL: no screenshot was written"
  exit 1
fi
# The picture is a real screen: 1024 x 768 (when ImageMagick's identify is at hand).
if command -v identify >/dev/null 2>&1; then
  size=$(identify -format '%wx%h' "$shot" 2>/dev/null)
  echo "screenshot $shot ($size)"
else
  echo "screenshot $shot"
fi
exit 0
