#!/bin/bash
# davensil_preview over the hostile files kept in tests/fixtures (a 102-byte metafile that
# claims 10000 x 10000 pixels, a 44-byte song that plays for the longest time allowed, the
# hostile workbooks) on a FAT image, live and deleted: the run ends, every file has its line,
# and the program itself (the decoding helper is a process of its own) stays below a few
# hundred MiB at its peak, as the driver reports it.
set -u
build="${1:-build}"
src="$(cd "$(dirname "$0")/../.." && pwd)"
driver="$build/bench/davensil_preview"
[ -x "$driver" ] || { echo "SKIP: $driver was not built"; exit 77; }
for tool in mkfs.fat mcopy mdel awk; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# The most the program may hold, in MiB.
limit=300

export MTOOLS_SKIP_CHECK=1
img="$work/hostile.img"
truncate -s 16M "$img" && mkfs.fat -F 16 -n HOSTILE "$img" >/dev/null || fail "mkfs.fat"
hostile=("$src"/tests/fixtures/preview-hostile/* "$src"/tests/fixtures/xls-hostile/*)
[ ${#hostile[@]} -ge 6 ] || fail "the hostile fixtures are missing"
i=0
gone=()
for f in "${hostile[@]}"; do
  ext="${f##*.}"
  i=$((i + 1))
  # Each file twice: live, and as a deleted copy.
  mcopy -i "$img" "$f" "::/LIVE$i.$ext" && mcopy -i "$img" "$f" "::/GONE$i.$ext" || fail "mcopy $f"
  gone+=("GONE$i.$ext")
done
for g in "${gone[@]}"; do mdel -i "$img" "::/$g" || fail "mdel $g"; done

"$driver" "$img" "$work/out" >"$work/lines" 2>"$work/err"; rc=$?
[ $rc -eq 0 ] || { cat "$work/err"; fail "the run ended with $rc"; }
cat "$work/lines"
files=$(grep -vc '^#' "$work/lines")
[ "$files" -eq $((2 * i)) ] || fail "$files lines for $((2 * i)) files"
grep -q -P '\t(failed)\t' "$work/lines" && fail "a file did not end"
grep -q -i -P 'LIVE[0-9]+\.WMF\timage\tshown\t' "$work/lines" || fail "the metafile shows no thumbnail"
peak=$(sed -n 's/.*peak memory \([0-9.]*\) MiB.*/\1/p' "$work/lines")
[ -n "$peak" ] || fail "no peak memory in the summary"
awk -v p="$peak" -v l="$limit" 'BEGIN { exit !(p < l) }' || fail "the program held $peak MiB, more than $limit MiB"
echo "PASS: $files files, peak memory $peak MiB"
