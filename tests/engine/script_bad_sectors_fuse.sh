#!/usr/bin/env bash
# Disks with bad sectors, served by a small FUSE file system (tests/fixtures/bad_sector_fuse.c)
# that fails every read touching chosen sectors, and a loop device over it: davensil_cli
# partitions finds a FAT volume whose boot sector lies 8 sectors after a bad one in the same
# large read, analyse lists the files of a volume with a bad sector in its allocation table;
# both name exactly the sectors that failed and end with status 3. A bad sector in the
# first copy of the table or in an empty sector of the root loses nothing of the listing,
# and every file is saved as tsk_recover saves it from the clean image.
# A source that refuses every request above 8 sectors loses nothing (FAT16 and NTFS: every
# entry listed, every file recovered byte-identical), and scattered bad sectors cost at most
# two failed requests each where they fail slowly, as the file system counts them.
set -uo pipefail
. "$(dirname "$0")/bad_sectors_common.sh"
bad_sectors_setup "${1:-}" davensil_cli mkfs.fat mcopy mmd od cmp
badfs_built || { echo "SKIP: $why_not"; exit 77; }

# serve NAME IMAGE SECTORS [--direct]: mounts IMAGE at $W/mnt-NAME with SECTORS failing.
serve() {
  local name=$1 image=$2 sectors=$3 direct=${4:-}
  mkdir -p "$W/mnt-$name"
  "$W/badfs" $direct "$image" "$sectors" "$W/mnt-$name" 2>"$W/fuse-$name.log" || return 1
  [ -f "$W/mnt-$name/disk.img" ]
}

# ---- Find Partitions: no table, a FAT16 volume of 16 MiB at sector 1000, sector 992 bad.
truncate -s $((1000 * 512 + 17 * 1048576)) "$W/disk.img"
mkfs.fat -F 16 --offset 1000 "$W/disk.img" 16384 >/dev/null 2>&1 || { echo "FAIL: mkfs.fat"; exit 1; }
expect "partitions, clean" 0 $'1000\t' "" "$CLI" partitions "$W/disk.img"
grep -q "could not be read" "$W/err" && { echo "FAIL: a clean search names unreadable places"; fail=1; }
if serve direct "$W/disk.img" 992 --direct; then
  # The device fails each request touching sector 992 whole: the search reads round it.
  expect "partitions, whole requests fail" 3 $'1000\t' "unreadable: sector 992: $EIO" \
    "$CLI" partitions "$W/mnt-direct/disk.img"
  grep -qF "1 place could not be read, so partitions that lie there may not be found: sector 992: $EIO" "$W/err" \
    || { echo "FAIL: the window's text is missing:"; cat "$W/err"; fail=1; }
  # A loop device over it: the block device's page cache reads whole pages (on newer kernels
  # folios of up to 128 KiB) and fails every sector of the folio round the bad one; the
  # reader asks for each failed sector once more past the cache, so one short run holding
  # sector 992 is named and the volume at 1000 is found.
  if LOOP=$(losetup -r --direct-io=on -f --show "$W/mnt-direct/disk.img" 2>/dev/null); then
    "$CLI" partitions "$LOOP" >"$W/out" 2>"$W/err"
    if grep -q "cannot be mounted" "$W/err"; then
      echo "the driver does not take a block device as an image here: the loop device part was not run"
    else
      expect "partitions, loop device" 3 $'1000\t' "unreadable: sector" "$CLI" partitions "$LOOP"
      run=$(sed -n 's/^unreadable: sectors* \([0-9]*\)-*\([0-9]*\):.*/\1 \2/p' "$W/err" | head -1)
      first=${run%% *} last=${run##* }
      [ -n "$last" ] || last=$first
      if [ -z "$first" ] || [ "$first" -gt 992 ] || [ "$last" -lt 992 ] || [ "$last" -ge 1000 ] ||
         [ "$(grep -c '^unreadable:' "$W/err")" -ne 1 ]; then
        echo "FAIL: loop device: the unreadable run does not hold sector 992 alone:"; cat "$W/err"; fail=1
      fi
    fi
    losetup -d "$LOOP"
    LOOP=""
  else
    echo "loop devices are not available here: that part was not run"
  fi
  fusermount3 -u "$W/mnt-direct"
else
  echo "SKIP: mounting through FUSE does not work here"; exit 77
fi
if serve cached "$W/disk.img" 992; then
  # Through the page cache the whole 4 KiB page of the bad sector fails.
  expect "partitions, page cache" 3 $'1000\t' "unreadable: sectors 992-999: $EIO" \
    "$CLI" partitions "$W/mnt-cached/disk.img"
  fusermount3 -u "$W/mnt-cached"
fi

# ---- Analysis: a FAT16 volume with a bad sector in its allocation table, after the
# entries its files use.
mkfs.fat -F 16 -C "$W/vol.img" 16384 >/dev/null 2>&1 || { echo "FAIL: mkfs.fat"; exit 1; }
echo hello >"$W/hello.txt"
MTOOLS_SKIP_CHECK=1 mcopy -i "$W/vol.img" "$W/hello.txt" ::/HELLO.TXT || { echo "FAIL: mcopy"; exit 1; }
reserved=$(od -An -tu2 -j14 -N2 "$W/vol.img" | tr -d ' ')
bad=$((reserved + 20))
expect "analyse, clean" 0 "/HELLO." "" "$CLI" analyse "$W/vol.img"
if serve vol "$W/vol.img" "$bad" --direct; then
  expect "analyse, a bad sector in the table" 3 "/HELLO." "unreadable: sector $bad: $EIO" \
    "$CLI" analyse "$W/mnt-vol/disk.img"
  grep -qF "sector $bad: $EIO" <(grep -v '^unreadable' "$W/err") \
    || { echo "FAIL: the analysis message does not name sector $bad:"; cat "$W/err"; fail=1; }
  fusermount3 -u "$W/mnt-vol"
fi
# ---- A volume's own structures: a bad sector in the first copy of the table, and one in an
# empty sector of the root. The listing is the clean one, and every file is saved as
# tsk_recover saves it from the clean image.
if command -v tsk_recover >/dev/null && bash "$SRC/tests/fixtures/make_fat_images.sh" "$W" fat16 >/dev/null 2>&1; then
  "$CLI" analyse "$W/fat16.img" >"$W/clean.txt" 2>/dev/null
  tsk_recover -a "$W/fat16.img" "$W/tsk" >/dev/null 2>&1
  reserved=$(od -An -tu2 -j14 -N2 "$W/fat16.img" | tr -d ' ')
  fatsize=$(od -An -tu2 -j22 -N2 "$W/fat16.img" | tr -d ' ')
  root=$((reserved + 2 * fatsize))
  for bad in "$reserved" $((root + 9)); do
    if serve "meta$bad" "$W/fat16.img" "$bad" --direct; then
      expect "analyse, bad sector $bad" 3 "" "unreadable: sector $bad: $EIO" "$CLI" analyse "$W/mnt-meta$bad/disk.img"
      diff "$W/clean.txt" "$W/out" >/dev/null \
        || { echo "FAIL: bad sector $bad: the listing differs from the clean one:"; diff "$W/clean.txt" "$W/out"; fail=1; }
      "$CLI" recover "$W/mnt-meta$bad/disk.img" "$W/rec$bad" >"$W/out" 2>&1
      grep -q "^Saved incomplete: 0" "$W/out" && grep -q "^Failed: 0" "$W/out" \
        || { echo "FAIL: bad sector $bad: recover:"; cat "$W/out"; fail=1; }
      (cd "$W/tsk" && find . -type f) | while read -r f; do
        got=$(find "$W/rec$bad" -type f -ipath "*/${f#./}" | head -1)
        [ -n "$got" ] && cmp -s "$W/tsk/$f" "$got" || { echo "FAIL: bad sector $bad: $f is not saved as tsk_recover saves it"; exit 1; }
      done || fail=1
      fusermount3 -u "$W/mnt-meta$bad"
    fi
  done
fi
# ---- A reader that refuses every request of more than 8 sectors, though each sector reads
# alone (as some card readers and network files do): a FAT16 volume with a folder and an
# NTFS volume list every entry the clean image lists, with status 0 and no unreadable place,
# and every file is recovered byte-identical.
# serve_opts NAME IMAGE SECTORS OPTIONS...: mounts IMAGE at $W/mnt-NAME with those options.
serve_opts() {
  local name=$1 image=$2 sectors=$3; shift 3
  mkdir -p "$W/mnt-$name"
  "$W/badfs" "$@" "$image" "$sectors" "$W/mnt-$name" 2>"$W/fuse-$name.log" || return 1
  [ -f "$W/mnt-$name/disk.img" ]
}
mkdir -p "$W/files"
for i in $(seq 1 24); do
  head -c $((i * 7919 % 150000 + 100)) /dev/urandom >"$W/files/F$i.BIN"
done
mkfs.fat -F 16 -C "$W/big.img" 32768 >/dev/null 2>&1 || { echo "FAIL: mkfs.fat"; exit 1; }
MTOOLS_SKIP_CHECK=1 mmd -i "$W/big.img" ::/SUB || { echo "FAIL: mmd"; exit 1; }
for i in $(seq 1 24); do
  if [ $((i % 2)) -eq 0 ]; then to=::/SUB/; else to=::/; fi
  MTOOLS_SKIP_CHECK=1 mcopy -i "$W/big.img" "$W/files/F$i.BIN" "$to" || { echo "FAIL: mcopy"; exit 1; }
done
images="big"
if command -v mkntfs >/dev/null && command -v ntfscp >/dev/null; then
  truncate -s 32M "$W/ntfs.img"
  mkntfs -F -Q -q "$W/ntfs.img" >/dev/null 2>&1 || { echo "FAIL: mkntfs"; exit 1; }
  for i in $(seq 1 24); do ntfscp -f "$W/ntfs.img" "$W/files/F$i.BIN" "F$i.BIN" >/dev/null 2>&1 || { echo "FAIL: ntfscp"; exit 1; }; done
  images="big ntfs"
else
  echo "mkntfs or ntfscp missing: the NTFS part was not run"
fi
for vol in $images; do
  "$CLI" analyse "$W/$vol.img" 2>/dev/null | cut -f1-3 | sort >"$W/$vol.clean"
  [ "$(grep -c 'F[0-9]*\.' "$W/$vol.clean")" -ge 24 ] || { echo "FAIL: $vol: the clean image lists too little"; cat "$W/$vol.clean"; fail=1; }
  if serve_opts "max-$vol" "$W/$vol.img" none --direct --max-sectors 8; then
    expect "$vol: analyse, large requests refused" 0 "" "" "$CLI" analyse "$W/mnt-max-$vol/disk.img"
    cut -f1-3 "$W/out" | sort >"$W/$vol.max"
    grep -q "unreadable" "$W/err" && { echo "FAIL: $vol names unreadable places:"; cat "$W/err"; fail=1; }
    cmp -s "$W/$vol.clean" "$W/$vol.max" || { echo "FAIL: $vol: the entries differ:"; diff "$W/$vol.clean" "$W/$vol.max"; fail=1; }
    rm -rf "$W/out-$vol"
    expect "$vol: recover, large requests refused" 0 "" "" "$CLI" recover "$W/mnt-max-$vol/disk.img" "$W/out-$vol"
    for i in $(seq 1 24); do
      got=$(find "$W/out-$vol" -type f -iname "F$i.BIN" | head -1)
      if [ -z "$got" ] || ! cmp -s "$got" "$W/files/F$i.BIN"; then
        echo "FAIL: $vol: F$i.BIN was not recovered byte-identical"; fail=1
      fi
    done
    fusermount3 -u "$W/mnt-max-$vol"
  fi
done

# ---- Scattered bad sectors, each request touching one failing whole and slowly, as a dying
# disk fails: a partition search asks for each bad sector in at most two failed requests,
# the quick pass and the full one together. (Where failures are as quick as reads the
# reader halves the failed stretch instead, a few more failed requests for far fewer in all.)
list=""
count=0
for s in $(seq 1500 733 33000); do list="$list${list:+,}$s"; count=$((count + 1)); done
if serve_opts scattered "$W/disk.img" "$list" --direct --slow 100 --count "$W/failed-requests"; then
  "$CLI" partitions "$W/mnt-scattered/disk.img" >"$W/out" 2>"$W/err"
  failed=$(cat "$W/failed-requests" 2>/dev/null || echo 0)
  if ! grep -qF $'1000\t' "$W/out" || [ "$failed" -gt $((2 * count)) ] || [ "$failed" -lt "$count" ]; then
    echo "FAIL: scattered bad sectors: $failed failed requests for $count bad sectors:"; cat "$W/out" "$W/err"; fail=1
  else
    echo "scattered bad sectors: $failed failed requests for $count bad sectors"
    passed=$((passed + 1))
  fi
  fusermount3 -u "$W/mnt-scattered"
fi
echo "$passed passed, $fail failed"
[ "$fail" -eq 0 ]
