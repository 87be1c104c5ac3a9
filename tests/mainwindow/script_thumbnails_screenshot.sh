#!/bin/bash
# A screenshot of the file list's thumbnails view over a FAT image with JPEG files, taken
# under a virtual X server. The picture goes to <build>/screenshots/filelist_thumbnails.png.
# The picture must be the whole 1024 x 768 screen and show more than a blank window. Skips
# (exit 77, with a message) when xvfb-run or an image tool is missing; a test program that
# was not built fails, as in the other screenshot scripts.
set -u
build="${1:-build}"
program="$build/tests/mainwindow_tst_filelist_thumbnails"
for tool in xvfb-run convert identify mkfs.fat mcopy mdel; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done
if [ ! -x "$program" ]; then
  echo "FAIL: $program was not built"
  exit 1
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
# The picture is the real screen, 1024 x 768, and the drawn thumbnails give it many colours
# (a blank or a bare window has a handful).
size=$(identify -format '%wx%h' "$shot" 2>/dev/null)
colours=$(identify -format '%k' "$shot" 2>/dev/null)
echo "screenshot $shot ($size, $colours colours)"
if [ "$size" != "1024x768" ]; then
  echo "FAIL: the screenshot is $size, not the 1024x768 screen"
  exit 1
fi
if [ "${colours:-0}" -lt 200 ]; then
  echo "FAIL: the screenshot holds only ${colours:-0} colours: no thumbnails were drawn"
  exit 1
fi
exit 0
