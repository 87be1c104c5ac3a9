#!/usr/bin/env bash
# davensil_cli recover and carve write an ISO image only to a new file. Refused, with status
# 2, a message naming the target and the target left byte for byte as it was: the image being
# read (by its own path, through a symbolic link, through a hard link), an extent file of a
# VMware disk being read (flat and sparse), a device, and any existing file. A new file beside
# them is written.
set -uo pipefail
. "$(dirname "$0")/cli_common.sh"
cli_setup "${1:-}" davensil_cli mkfs.fat mcopy qemu-img md5sum

img="$W/vol.img"
fat_image "$img" 8M 12 VOL
printf 'some text\n' >"$W/a.txt"
mcopy -i "$img" "$W/a.txt" ::/ || { echo "FAIL: mcopy"; exit 1; }
qemu-img convert -q -f raw -O vmdk -o subformat=monolithicFlat "$img" "$W/flat.vmdk" || { echo "FAIL: qemu-img"; exit 1; }
qemu-img convert -q -f raw -O vmdk -o subformat=twoGbMaxExtentSparse "$img" "$W/split.vmdk" || { echo "FAIL: qemu-img"; exit 1; }
[ -f "$W/flat-flat.vmdk" ] && [ -f "$W/split-s001.vmdk" ] || { echo "FAIL: the VMware extents were not made"; ls "$W"; exit 1; }
ln -s "$img" "$W/link.iso"
ln "$img" "$W/hard.iso"
printf 'keep me\n' >"$W/existing.iso"

# refused VERB SOURCE TARGET WHY: the run ends with status 2, says WHY of TARGET, and
# TARGET (and what it leads to) is left as it was.
refused() {
  local verb=$1 source=$2 target=$3 why=$4 before after rc
  before=$(md5sum <"$target")
  "$CLI" "$verb" "$source" --iso "$target" >"$W/out.log" 2>"$W/err.log"
  rc=$?
  after=$(md5sum <"$target")
  [ "$rc" -eq 2 ] || { bad "$verb $(basename "$source") --iso $(basename "$target") ended with $rc"; cat "$W/err.log"; }
  grep -qF "\"$target\" $why" "$W/err.log" || { bad "$verb --iso $(basename "$target"): no \"$why\""; cat "$W/err.log"; }
  [ "$before" = "$after" ] || bad "$verb --iso $(basename "$target") changed the file"
  ls -a "$W" | grep -q '^\..*iso\.' && bad "$verb --iso $(basename "$target") left a temporary file"
}
for verb in recover carve; do
  refused "$verb" "$img" "$img" "is the image being read"
  refused "$verb" "$img" "$W/link.iso" "is the image being read"
  refused "$verb" "$img" "$W/hard.iso" "is the image being read"
  refused "$verb" "$W/flat.vmdk" "$W/flat.vmdk" "is the image being read"
  refused "$verb" "$W/flat.vmdk" "$W/flat-flat.vmdk" "is a file of the image being read"
  refused "$verb" "$W/split.vmdk" "$W/split-s001.vmdk" "is a file of the image being read"
  refused "$verb" "$img" /dev/null "is a device"
  refused "$verb" "$img" "$W/existing.iso" "exists already"
  # The extent of another VMware disk than the one read is just an existing file.
  refused "$verb" "$img" "$W/flat-flat.vmdk" "exists already"
done

# A new file is written.
"$CLI" recover "$W/flat.vmdk" --iso "$W/new.iso" >"$W/new.log" 2>&1 || { bad "recover into a new ISO failed"; cat "$W/new.log"; }
[ -s "$W/new.iso" ] || bad "the new ISO image was not written"

cli_end
