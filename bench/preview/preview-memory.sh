#!/bin/bash
# The program's peak memory over files that ask for much of it, headless, through
# davensil_preview (build it first: cmake --build build --target davensil_preview):
#   bench/preview/preview-memory.sh [BUILD]
# Pictures of Qt's kinds claiming 100 million pixels, an icon and a cursor hiding a PNG of 31
# million pixels behind a 256 x 256 directory, docx documents of millions of lines and one of
# 999,000 lines, a camera RAW photo of 100 million pixels, on a FAT image, live and deleted;
# then the same with a hostile decoding helper that answers every picture with 100 million
# pixels. Prints the peak of each run (the
# program's own, the helper being a process of its own); the goal is below 400 MiB for both,
# which the test tests/preview/script_preview_memory_bombs.sh (run here) holds it to. Then
# long documents (999,000 lines; one line of many megabytes) each shown in the pane one after
# the other: the peak, and the memory once the pane moved on (goals below 400 and 200 MiB,
# held by tests/preview/script_preview_long_documents.sh, run here). Then big files (texts of
# 250 MiB, mails with bodies of 40 MiB, a web page of a 100,000-row table: big-previews.sh,
# run here): the peak and the memory once the pane moved on (goals below 400 and 200 MiB).
set -u
build="${1:-build}"
src="$(cd "$(dirname "$0")/../.." && pwd)"
out=$(bash "$src/tests/preview/script_preview_memory_bombs.sh" "$build" 2>&1); rc=$?
echo "$out" | grep -E '^(peak memory|SKIP|FAIL)'
out=$(bash "$src/tests/preview/script_preview_long_documents.sh" "$build" 2>&1); rc2=$?
echo "$out" | grep -E '^(peak memory|SKIP|FAIL)'
out=$(bash "$src/bench/preview/big-previews.sh" "$build" 2>&1); rc3=$?
echo "$out" | grep -E '^(peak memory|SKIP|FAIL)'
[ $rc -ne 0 ] && exit $rc
[ $rc3 -ne 0 ] && exit $rc3
exit $rc2
