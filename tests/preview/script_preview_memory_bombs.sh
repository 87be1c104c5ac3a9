#!/bin/bash
# davensil_preview over small files that ask for much memory (tests/preview/make_memory_bombs.py):
# tiny pictures of the kinds Qt reads that claim 100 million pixels, the pictures' limit (PNG
# of 8 and 16 bits, TIFF, GIF, BMP, WebP), and docx documents of millions of lines, on a FAT
# image, live and deleted: the run ends, every file has its line, the PNG, TIFF and WebP
# pictures are shown (decoded by the helper, shrunk), and the program itself stays below
# 400 MiB at its peak, as the driver reports it (the helper is a process of its own).
set -u
build="${1:-build}"
src="$(cd "$(dirname "$0")/../.." && pwd)"
driver="$build/bench/davensil_preview"
[ -x "$driver" ] || { echo "SKIP: $driver was not built"; exit 77; }
for tool in mkfs.fat mcopy mdel awk /usr/bin/python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# The most the program may hold, in MiB.
limit=400

/usr/bin/python3 "$src/tests/preview/make_memory_bombs.py" "$work/bombs" || fail "the pictures were not made"
export MTOOLS_SKIP_CHECK=1
img="$work/bombs.img"
truncate -s 32M "$img" && mkfs.fat -F 16 -n BOMBS "$img" >/dev/null || fail "mkfs.fat"
n=0
gone=()
for f in "$work"/bombs/*; do
  name=$(basename "$f")
  n=$((n + 1))
  # Each file twice: live, and as a deleted copy.
  mcopy -i "$img" "$f" "::/$name" && mcopy -i "$img" "$f" "::/X$name" || fail "mcopy $name"
  gone+=("X$name")
done
for g in "${gone[@]}"; do mdel -i "$img" "::/$g" || fail "mdel $g"; done

"$driver" "$img" "$work/out" >"$work/lines" 2>"$work/err"; rc=$?
cat "$work/lines"
[ $rc -eq 0 ] || { cat "$work/err"; fail "the run ended with $rc"; }
files=$(grep -vc '^#' "$work/lines")
[ "$files" -eq $((2 * n)) ] || fail "$files lines for $((2 * n)) files"
grep -q -P '\tfailed\t' "$work/lines" && fail "a file did not end"
for name in BOMB8.PNG BOMB16.PNG BOMB.TIF BOMB.DIB; do
  grep -q -i -P "/$name\timage\tshown\t" "$work/lines" || fail "$name shows no thumbnail"
done
peak=$(sed -n 's/.*peak memory \([0-9.]*\) MiB.*/\1/p' "$work/lines")
[ -n "$peak" ] || fail "no peak memory in the summary"
awk -v p="$peak" -v l="$limit" 'BEGIN { exit !(p < l) }' || fail "the program held $peak MiB, more than $limit MiB"
echo "PASS: $files files, peak memory $peak MiB"
