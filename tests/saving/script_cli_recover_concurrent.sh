#!/usr/bin/env bash
# Two and three davensil_cli recover runs at once into one output folder: no run replaces a
# file another run saved. Each run ends with status 0 and counts every one of its files as
# saved, and the folder then holds every run's copy of every file, byte-identical: a name
# taken meanwhile by another run is numbered again, and a name near 255 bytes is shortened
# for its counter, keeping its extension.
set -uo pipefail
. "$(dirname "$0")/cli_common.sh"
cli_setup "${1:-}" davensil_cli mkfs.fat mcopy md5sum

# ---- 48 files of 192 KiB (the runs write each a while after finding its name free) and
# three whose names are 250 to 255 bytes long, each its own bytes.
img="$W/many.img"
fat_image "$img" 64M 16 MANY
mkdir -p "$W/src/files"
for i in $(seq -w 0 47); do head -c 196608 /dev/urandom >"$W/src/files/f$i.bin"; done
long1=$(printf 'L%.0s' $(seq 251)).txt
long2=$(printf 'M%.0s' $(seq 246)).txt
long3=$(printf 'N%.0s' $(seq 255))
printf 'long one\n' >"$W/src/files/$long1"
printf 'long two\n' >"$W/src/files/$long2"
printf 'long three\n' >"$W/src/files/$long3"
mcopy -s -i "$img" "$W/src/files" "::/" || { echo "FAIL: mcopy"; exit 1; }
files=$(find "$W/src" -type f | wc -l)
(cd "$W/src/files" && md5sum -- * | cut -d' ' -f1 | sort) >"$W/src.sums"

for runs in 2 3; do
  out="$W/out$runs"
  pids=()
  for r in $(seq "$runs"); do
    "$CLI" recover "$img" "$out" >"$W/run$runs-$r.log" 2>"$W/run$runs-$r.err" &
    pids+=($!)
  done
  for r in $(seq "$runs"); do
    wait "${pids[$((r - 1))]}"
    rc=$?
    [ "$rc" -eq 0 ] || { bad "run $r of $runs ended with $rc"; cat "$W/run$runs-$r.err"; }
    grep -qx "$files saved, 0 incomplete, 0 skipped, 0 failed" "$W/run$runs-$r.err" ||
      { bad "run $r of $runs: not every file is counted saved"; tail -n 5 "$W/run$runs-$r.err"; }
  done
  got=$(find "$out" -type f | wc -l)
  [ "$got" -eq $((runs * files)) ] || bad "$runs runs left $got files, not $((runs * files))"
  # Every run's copy of every file, byte-identical.
  for r in $(seq "$runs"); do cat "$W/src.sums"; done | sort >"$W/want.sums"
  find "$out" -type f -print0 | xargs -0 md5sum | cut -d' ' -f1 | sort >"$W/got.sums"
  cmp -s "$W/want.sums" "$W/got.sums" || bad "$runs runs: the saved files are not each run's copy of every file"
  # The long names: as found once, then numbered and shortened, the extension kept.
  for base in L M; do
    n=$(find "$out" -type f -name "$base*.txt" | wc -l)
    [ "$n" -eq "$runs" ] || bad "$runs runs: $n files of the long name $base..., not $runs"
  done
  n=$(find "$out" -type f -name 'N*' | wc -l)
  [ "$n" -eq "$runs" ] || bad "$runs runs: $n files of the long name N..., not $runs"
  ls -A "$out"/*/ | grep -q '^\.davensil-' && bad "$runs runs left temporary files"
done

cli_end
