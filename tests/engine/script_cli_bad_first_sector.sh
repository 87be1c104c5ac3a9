#!/usr/bin/env bash
# davensil_cli on sources whose first sector cannot be read (read faults injected under the
# sector reader, and a loop device over a FUSE file system that fails the sector): a disk of
# three volumes lists all three and their files (analyse, recover, partitions), carving runs
# over it; volumes 16 MiB from the start and 16 MiB after a volume are found, and a FAT32
# volume whose boot sector fails too is found by its copy; bare FAT32 and NTFS volumes are
# read from their backup boot sectors; each run
# names sector 0 and ends with the status of a failed read. A missing or wholly unreadable
# image ends every verb with status 3 and says its cause once, as do a FIFO given as the
# image, an image of a format not read (a dynamic VHD, a VHDX, a VDI, QEMU's QCOW2 and its
# overlays, QED and others, known by their headers; a fixed VHD is read)
# and a VMware disk whose extent is shorter than its descriptor; a VMware descriptor declaring
# 1 TiB over a 70 MiB extent is searched and carved to its end (the stretch no extent file
# holds passed over as zeros); a descriptor without the
# extent description is said to be read as an empty disk.
set -uo pipefail
. "$(dirname "$0")/bad_sectors_common.sh"
# The test build of the tool: it takes DAVENSIL_READ_FAULTS.
bad_sectors_setup "${1:-}" davensil_cli_faults mkfs.fat mcopy mkntfs ntfscp truncate dd cmp timeout
export MTOOLS_SKIP_CHECK=1

text() { local i; for i in $(seq 1 "$2"); do echo "$1 line $i"; done; }
text alpha 300 >"$W/ALPHA.TXT"
text beta 500 >"$W/BETA.TXT"
text gamma 700 >"$W/gamma.txt"
text delta 900 >"$W/delta.txt"

# disk NAME FAT16_AT FAT32_AT NTFS_AT TAIL: a disk of three volumes (16, 40 and 12 MiB).
disk() {
  local img="$W/$1" a=$2 b=$3 c=$4 tail=$5
  truncate -s $(( (c + 24576 + tail) * 512 )) "$img"
  if command -v sfdisk >/dev/null; then
    printf 'label: dos\nstart=%d, size=32768, type=6\nstart=%d, size=81920, type=c\nstart=%d, size=24576, type=7\n' \
      "$a" "$b" "$c" | sfdisk -q "$img" >/dev/null 2>&1
  fi
  mkfs.fat -F 16 --offset "$a" "$img" 16384 >/dev/null 2>&1 &&
    mkfs.fat -F 32 --offset "$b" "$img" 40960 >/dev/null 2>&1 &&
    mcopy -i "$img@@$((a * 512))" "$W/ALPHA.TXT" ::/ALPHA.TXT &&
    mcopy -i "$img@@$((b * 512))" "$W/BETA.TXT" ::/BETA.TXT &&
    rm -f "$W/nt.img" && truncate -s 12M "$W/nt.img" &&
    mkntfs -F -Q -q -p "$c" -L NT "$W/nt.img" >/dev/null 2>&1 &&
    ntfscp -f "$W/nt.img" "$W/gamma.txt" /gamma.txt >/dev/null 2>&1 &&
    dd if="$W/nt.img" of="$img" bs=512 seek="$c" conv=notrunc status=none
}

# ---- Three volumes behind a bad sector 0, at two layouts.
for layout in "aligned 2048 34816 116736 2048" "packed 63 32831 114751 0"; do
  set -- $layout
  name=$1
  disk "$name.img" "$2" "$3" "$4" "$5" || { echo "FAIL: making the $name disk"; exit 1; }
  export DAVENSIL_READ_FAULTS="$name.img=0"
  expect "$name analyse" 3 $'/gamma.txt\t' "unreadable: sector 0: $EIO" "$CLI" analyse "$W/$name.img"
  for f in $'/ALPHA.TXT\t' $'/BETA.TXT\t'; do
    grep -qiF -- "$f" "$W/out" || { echo "FAIL: $name analyse does not list $f"; cat "$W/out"; fail=1; }
  done
  expect "$name partitions" 3 $'\tFAT16' "sector 0: $EIO" "$CLI" partitions "$W/$name.img"
  for want in "$2"$'\t'"32768"$'\tFAT16' "$3"$'\t'"81920"$'\tFAT32' "$4"$'\t'"24576"$'\tNTFS'; do
    grep -qF -- "$want" "$W/out" || { echo "FAIL: $name partitions does not list \"$want\""; cat "$W/out"; fail=1; }
  done
  expect "$name recover" 1 "" "unreadable: sector 0: $EIO" "$CLI" recover "$W/$name.img" "$W/out-$name"
  for f in ALPHA.TXT BETA.TXT gamma.txt; do
    got=$(find "$W/out-$name" -iname "$f" -type f | head -1)
    if [ -z "$got" ] || ! cmp -s "$got" "$W/$f"; then
      echo "FAIL: $name recover did not restore $f whole"; find "$W/out-$name" -type f; cat "$W/err"; fail=1
    fi
  done
  expect "$name carve" 1 "" "sector 0" "$CLI" carve "$W/$name.img" "$W/carved-$name"
  unset DAVENSIL_READ_FAULTS
done

# ---- Bare volumes whose boot sector is bad: read from the copy.
truncate -s 40M "$W/f32.img" && mkfs.fat -F 32 "$W/f32.img" >/dev/null 2>&1 &&
  mcopy -i "$W/f32.img" "$W/delta.txt" ::/delta.txt || { echo "FAIL: FAT32 volume"; exit 1; }
truncate -s 16M "$W/ntfs.img" && mkntfs -F -Q -q -L NT "$W/ntfs.img" >/dev/null 2>&1 &&
  ntfscp -f "$W/ntfs.img" "$W/delta.txt" /delta.txt >/dev/null 2>&1 || { echo "FAIL: NTFS volume"; exit 1; }
for v in f32 ntfs; do
  export DAVENSIL_READ_FAULTS="$v.img=0"
  expect "$v analyse" 3 $'/delta.txt\t' "unreadable: sector 0: $EIO" "$CLI" analyse "$W/$v.img"
  expect "$v recover" 1 "" "" "$CLI" recover "$W/$v.img" "$W/out-$v"
  got=$(find "$W/out-$v" -name delta.txt -type f | head -1)
  if [ -z "$got" ] || ! cmp -s "$got" "$W/delta.txt"; then
    echo "FAIL: $v recover did not restore delta.txt whole"; find "$W/out-$v" -type f; cat "$W/err"; fail=1
  fi
  unset DAVENSIL_READ_FAULTS
done

# ---- partitions on clean disks finds volumes of 4 KiB sectors and FAT12 volumes of 10 MiB
# and more (4 KiB clusters), alone and beside others, with the table kept and wiped. A layout
# may start with "@SECTORS" (the disk's size, else 262144 sectors).
MVD="$SRC/tests/fixtures/make_volumes_disk.sh"
if command -v sfdisk >/dev/null; then
  for layout in \
    "fat12:2048:24576:8" \
    "ntfs:2048:40960:0:offset:folders:4096 fat16:43008:49152:1:offset:folders:4096 fat12:92160:24576:1:offset:folders:4096" \
    "fat16:2048:32768 fat12:34816:24576:8 ntfs:61440:40960:0:offset:folders:4096 fat12:104448:20480:8" \
    "@786432 fat32:2048:573440:1:offset:folders:4096 fat16:577536:40960:1:offset:folders:4096"; do
    sectors=262144
    if [ "${layout#@}" != "$layout" ]; then
      sectors=${layout%% *}
      sectors=${sectors#@}
      layout=${layout#* }
    fi
    for table in table none; do
      rm -rf "$W/vd" && mkdir "$W/vd" && bash "$MVD" "$W/vd" "$sectors" "$table" $layout >/dev/null 2>&1 ||
        { echo "FAIL: making the disk $layout"; fail=1; continue; }
      expect "partitions ($table) $layout" 0 "" "" "$CLI" partitions "$W/vd/disk.img"
      for v in $layout; do
        IFS=: read -r kind start count _ <<<"$v"
        want="$start"$'\t'"$count"$'\t'$(echo "$kind" | tr a-z A-Z)
        grep -qF -- "$want" "$W/out" || { echo "FAIL: partitions ($table) does not list \"$want\""; cat "$W/out"; fail=1; }
      done
    done
  done

  # ---- A readable table whose extended boot record is bad: the 4 MiB FAT12 primary it names
  # is kept, the logical volumes are found; with sector 0 bad the account says what is not
  # looked for.
  rm -rf "$W/vd" && mkdir "$W/vd" &&
    bash "$MVD" "$W/vd" 262144 none fat12:2048:8192 fat16:14336:32768:1:offset:folders:4096 ntfs:49152:40960 \
      >/dev/null 2>&1 &&
    printf 'label: dos\nstart=2048, size=8192, type=1\nstart=12288, size=200704, type=5\nstart=14336, size=32768, type=6\nstart=49152, size=40960, type=7\n' |
    sfdisk -q "$W/vd/disk.img" >/dev/null 2>&1 || { echo "FAIL: making the extended disk"; exit 1; }
  cp "$W/vd/v1/FILE1.BIN" "$W/vd/v2/FILE2.BIN" "$W/vd/v3/file3.bin" "$W"/
  DAVENSIL_READ_FAULTS="disk.img=12288" expect "bad extended record, recover" 1 "" "sector 12288: $EIO" \
    "$CLI" recover "$W/vd/disk.img" "$W/out-ebr"
  for f in FILE1.BIN FILE2.BIN file3.bin; do
    got=$(find "$W/out-ebr" -iname "$f" -type f | head -1)
    if [ -z "$got" ] || ! cmp -s "$got" "$W/$f"; then
      echo "FAIL: behind a bad extended record, $f was not restored whole"; find "$W/out-ebr" -type f; fail=1
    fi
  done
  DAVENSIL_READ_FAULTS="disk.img=0" expect "bad sector 0 before a small volume, analyse" 3 $'/file3.bin\t' \
    "not those under 10 MiB; Find Partitions searches every sector" "$CLI" analyse "$W/vd/disk.img"
  grep -qF "/FILE1.BIN" "$W/out" && { echo "FAIL: the 4 MiB volume was found without its table"; fail=1; }

  # ---- Sector 0 bad: a volume 16 MiB from the start and one 16 MiB after it are opened, and so
  # is a FAT32 volume whose boot sector is bad too (by its copy) with the volume after it.
  for layout in "0|fat16:32768:32768 fat12:98304:24576:8" "0,2048|fat32:2048:81920:1 ntfs:83968:24576"; do
    faults=${layout%%|*}
    layout=${layout#*|}
    rm -rf "$W/vd" && mkdir "$W/vd" && bash "$MVD" "$W/vd" 131072 none $layout >/dev/null 2>&1 ||
      { echo "FAIL: making the disk $layout"; fail=1; continue; }
    DAVENSIL_READ_FAULTS="disk.img=$faults" expect "analyse (sectors $faults bad) $layout" 3 "" "$EIO" \
      "$CLI" analyse "$W/vd/disk.img"
    for n in 1 2; do
      grep -qiF -- "/FILE$n.BIN"$'\t' "$W/out" ||
        { echo "FAIL: analyse (sectors $faults bad) $layout does not list FILE$n.BIN"; cat "$W/out" "$W/err"; fail=1; }
    done
  done
fi
truncate -s 4M "$W/f12.img" && mkfs.fat -F 12 "$W/f12.img" >/dev/null 2>&1 || { echo "FAIL: FAT12 volume"; exit 1; }
DAVENSIL_READ_FAULTS="f12.img=0" expect "bare FAT12 volume, sector 0 bad" 3 "" \
  "no FAT or NTFS file system was found (a FAT12 or FAT16 volume keeps no copy of its boot sector)" \
  "$CLI" analyse "$W/f12.img"

# ---- A missing image and one no sector of which reads: every verb, status 3, the cause once.
for verb in analyse partitions carve recover; do
  args=("$W/missing.img"); [ "$verb" = carve ] || [ "$verb" = recover ] && args+=("$W/out-missing")
  expect "missing image, $verb" 3 "" "No such file or directory" "$CLI" "$verb" "${args[@]}"
  n=$(grep -c "No such file or directory" "$W/err")
  [ "$n" -eq 1 ] || { echo "FAIL: missing image, $verb: the cause is said $n times:"; cat "$W/err"; fail=1; }
  args=("$W/f32.img"); [ "$verb" = carve ] || [ "$verb" = recover ] && args+=("$W/out-unreadable")
  DAVENSIL_READ_FAULTS="f32.img=all" expect "unreadable image, $verb" 3 "" "$EIO" "$CLI" "$verb" "${args[@]}"
done
# A FIFO nobody writes to, given as the image: every verb, status 3, without waiting for a
# writer (the bound of expect only catches a hang). So too character devices that read as
# nothing or give bytes for ever, and a folder: each said to be no disk image, by its kind.
mkfifo "$W/fifo.img"
mkdir "$W/folder.img"
while IFS='|' read -r path kind; do
  for verb in analyse partitions carve recover; do
    args=("$path"); [ "$verb" = carve ] || [ "$verb" = recover ] && args+=("$W/out-not-image")
    expect "$path as the image, $verb" 3 "" "$path is not a disk image: it is $kind (neither a file nor a block device)." \
      "$CLI" "$verb" "${args[@]}"
    n=$(grep -c "is not a disk image" "$W/err")
    [ "$n" -eq 1 ] || { echo "FAIL: $path as the image, $verb: said $n times:"; cat "$W/err"; fail=1; }
  done
done <<EOF
$W/fifo.img|a named pipe
$W/folder.img|a folder
/dev/null|a character device
/dev/zero|a character device
/dev/urandom|a character device
EOF
[ -e "$W/out-not-image" ] && { echo "FAIL: a folder was made for what is no disk image"; fail=1; }
# Images of formats not read (dynamic and differencing VHD, VHDX, VDI, Bochs, cloop, and
# those qemu-img writes of the FAT32 volume: QCOW2, a QCOW2 overlay, QCOW, QED, a QED overlay,
# Parallels): every verb, status 3, the format said once, nothing made. A fixed VHD (a FAT32
# volume and a footer) is read.
python3 "$SRC/tests/fixtures/make_foreign_images.py" "$W/foreign" "$W/f32.img" || { echo "FAIL: foreign images"; exit 1; }
while IFS='|' read -r file kind; do
  if [ ! -e "$W/foreign/$file" ] && ! command -v qemu-img >/dev/null; then
    echo "NOTE: qemu-img is missing: $file was not tried"
    continue
  fi
  for verb in analyse partitions carve recover; do
    args=("$W/foreign/$file"); [ "$verb" = carve ] || [ "$verb" = recover ] && args+=("$W/out-foreign")
    expect "$file, $verb" 3 "" "The disk image $file cannot be opened: it is $kind" "$CLI" "$verb" "${args[@]}"
    n=$(grep -c "cannot be opened" "$W/err")
    [ "$n" -eq 1 ] || { echo "FAIL: $file, $verb: said $n times:"; cat "$W/err"; fail=1; }
  done
done <<EOF
dynamic.vhd|a dynamic VHD disk, a format the program does not read.
differencing.vhd|a differencing VHD disk
disk.vhdx|a VHDX disk
disk.vdi|a VDI disk
disk.bochs|a Bochs growing disk
disk.cloop|a cloop compressed image
disk.qcow2|a QCOW2 disk (QEMU), a format the program does not read.
overlay.qcow2|a QCOW2 overlay disk (QEMU; it holds only the changes to another disk, its backing file)
disk.qcow|a QCOW disk (QEMU)
disk.qed|a QED disk (QEMU)
overlay.qed|a QED overlay disk (QEMU;
disk.hds|a Parallels expanding disk
EOF
[ -e "$W/out-foreign" ] && { echo "FAIL: a folder was made for an image of a format not read"; fail=1; }
expect "fixed VHD analyse" 0 $'/delta.txt\t' "" "$CLI" analyse "$W/foreign/fixed.vhd"
# A VMware disk whose flat extent holds fewer sectors than its descriptor gives it: short by
# one sector, pushed past its end by its offset, the second of two extents short. Status 3.
truncate -s $((2048 * 512)) "$W/ext1.img"
truncate -s $((2047 * 512)) "$W/ext2.img"
vmdk() { printf '# Disk DescriptorFile\nversion=1\n\n# Extent description\n%s\n\n' "$2" >"$W/$1.vmdk"; }
vmdk short-by-one 'RW 2048 FLAT "ext2.img" 0'
vmdk offset-past-end 'RW 2048 FLAT "ext1.img" 1'
vmdk second-short $'RW 2048 FLAT "ext1.img" 0\nRW 2048 FLAT "ext2.img" 0'
vmdk whole 'RW 2048 FLAT "ext1.img" 0'
for v in short-by-one offset-past-end second-short; do
  for verb in analyse partitions carve recover; do
    args=("$W/$v.vmdk"); [ "$verb" = carve ] || [ "$verb" = recover ] && args+=("$W/out-$v")
    expect "VMware extent shorter than its descriptor ($v), $verb" 3 "" "shorter than the descriptor says" \
      "$CLI" "$verb" "${args[@]}"
  done
done
expect "VMware extent as long as its descriptor says" 0 "" "" "$CLI" partitions "$W/whole.vmdk"
head -c 100 /dev/zero >"$W/tiny.img"
for verb in analyse partitions; do
  expect "too small, $verb" 1 "" "too small" "$CLI" "$verb" "$W/tiny.img"
done

# ---- Each sector size on its own line: a FAT32 of 4,096-byte sectors whose first sector
# fails is read in 512-byte sectors by the mount and in its own by the analysis; the runs
# of each size stand on a line of their own, each named with its size.
truncate -s 300M "$W/s4k.img" && mkfs.fat -F 32 -S 4096 "$W/s4k.img" >/dev/null && mcopy -i "$W/s4k.img" "$W/ALPHA.TXT" ::/ALPHA.TXT
for faults in 0 0-7; do
  DAVENSIL_READ_FAULTS="s4k.img=$faults" expect "4 KiB sectors, faults $faults" 3 "/ALPHA." \
    "(4096-byte sectors): $EIO" "$CLI" analyse "$W/s4k.img"
  grep -qE "^unreadable: sectors? [0-9, ]+ \(512-byte sectors\): $EIO\$" "$W/err" &&
    ! grep -q "^unreadable: .*; " "$W/err" || { echo "FAIL: 4 KiB sectors, faults $faults: sizes share a line:"; cat "$W/err"; fail=1; }
done

# ---- A root whose first two entries are damaged: its cause is said once, by analyse and recover.
for kind in 16 32; do
  truncate -s 40M "$W/root$kind.img" && mkfs.fat -F "$kind" "$W/root$kind.img" >/dev/null &&
    mcopy -i "$W/root$kind.img" "$W/ALPHA.TXT" ::/ALPHA.TXT || { echo "FAIL: making the FAT$kind root"; exit 1; }
  root=$(od -An -tu1 -j13 -N35 "$W/root$kind.img" | tr -s ' \n' ' ' | awk -v k="$kind" '{
    spc=$1; res=$2+256*$3; n=$4; fs=(k==32) ? $24+256*$25+65536*$26 : $10+256*$11
    rc=$32+256*$33; print (k==32) ? res+n*fs+(rc-2)*spc : res+n*fs }')
  # Letters over both entries, their first clusters (bytes 26-27, the low word that alone is
  # a FAT16 entry's cluster) past the volume's end.
  printf 'ABCDEFGHIJKLMNOPQRSTUVWXYZ\377\377CDEFGHIJKLMNOPQRSTUVWXYZABCDEF\377\377IJKL' |
    dd of="$W/root$kind.img" bs=512 seek="$root" conv=notrunc status=none
  for verb in analyse recover; do
    args=("$W/root$kind.img"); [ "$verb" = recover ] && args+=("$W/out-root$kind")
    expect "FAT$kind refused root, $verb" 1 "" "does not read as a folder" "$CLI" "$verb" "${args[@]}"
    n=$(grep -c "does not read as a folder" "$W/err")
    [ "$n" -eq 1 ] || { echo "FAIL: FAT$kind refused root, $verb: the cause is said $n times:"; cat "$W/err"; fail=1; }
  done
done

# ---- VMware: 1 TiB declared over a 70 MiB flat extent; a descriptor without extents.
cat >"$W/huge.vmdk" <<EOF
# Disk DescriptorFile
version=1
CID=fffffffe
parentCID=ffffffff
createType="monolithicFlat"

# Extent description
RW 143360 FLAT "aligned.img" 0
RW 2147340288 ZERO

ddb.geometry.cylinders = "1024"
EOF
expect "huge VMware disk, partitions" 0 $'116736\t24576\tNTFS' "" "$CLI" partitions "$W/huge.vmdk"
expect "huge VMware disk, carve" 0 "" "" "$CLI" carve "$W/huge.vmdk" "$W/carved-huge"
# A sparse extent of 16 MiB under a descriptor that declares 1 TiB.
if command -v qemu-img >/dev/null && qemu-img create -q -f vmdk -o subformat=monolithicSparse "$W/s.vmdk" 16M 2>/dev/null; then
  printf '# Disk DescriptorFile\nversion=1\ncreateType="monolithicSparse"\n\n# Extent description\nRW 2147483648 SPARSE "s.vmdk"\n\n' \
    >"$W/sparse.vmdk"
  expect "huge sparse VMware disk, partitions" 0 "" "" "$CLI" partitions "$W/sparse.vmdk"
  expect "huge sparse VMware disk, carve" 0 "" "" "$CLI" carve "$W/sparse.vmdk" "$W/carved-sparse"
fi
printf '# Disk DescriptorFile\nversion=1\nRW 81920 FLAT "f32.img" 0\n' >"$W/bare.vmdk"
expect "descriptor without extents" 1 "" "has no \"# Extent description\" line" "$CLI" analyse "$W/bare.vmdk"

# ---- A loop device over a FUSE file whose sector 0 fails.
loop_case() {
  command -v losetup >/dev/null || { echo "note: no losetup: the loop device case is not run"; return; }
  badfs_built || { echo "note: $why_not: the loop device case is not run"; return; }
  mkdir -p "$W/mnt"
  "$W/badfs" --direct "$W/aligned.img" 0 "$W/mnt" 2>"$W/fuse.log" && [ -f "$W/mnt/disk.img" ] || {
    echo "note: the FUSE file system cannot be mounted here: the loop device case is not run"; return; }
  LOOP=$(losetup -r -f --show "$W/mnt/disk.img" 2>/dev/null) && [ -b "$LOOP" ] || {
    LOOP=""; echo "note: no loop device can be attached here: the loop device case is not run"; return; }
  expect "loop device analyse" 3 $'/gamma.txt\t' "sector 0: $EIO" "$CLI" analyse "$LOOP"
  for f in $'/ALPHA.TXT\t' $'/BETA.TXT\t'; do
    grep -qiF -- "$f" "$W/out" || { echo "FAIL: the loop device's listing lacks $f"; cat "$W/out"; fail=1; }
  done
  if grep -q "disk image" "$W/err"; then echo "FAIL: the device is called a disk image:"; cat "$W/err"; fail=1; fi
  loop_ran=1
}
loop_ran=0
loop_case

[ "$fail" -eq 0 ] && echo "PASS: $passed runs as expected (loop device case run: $loop_ran)"
exit "$fail"
