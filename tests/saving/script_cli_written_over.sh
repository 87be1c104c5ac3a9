#!/usr/bin/env bash
# Deleted files whose clusters later files took, saved with davensil_cli recover, on FAT12,
# FAT16 and FAT32 (512- and 4096-byte sectors, small and large clusters) and NTFS. A text (no
# signature) and a photo (a JPEG start) are deleted; then a later file takes their first,
# middle or last cluster, or all of them: a file in use (on FAT also one that begins past it
# and goes on into its middle, its chain whole only in the second table copy), a file deleted
# too and written later, or one deleted too whose times are the victim's. On FAT also a file
# in use with older times than the victim though it took its clusters, with another file or
# nothing written after the victim. Each row: saved whole, or named incomplete (what it holds
# is its own first bytes, and the note names the file that took the rest; on NTFS all its own
# bytes at their places, zeros where clusters were taken; on NTFS where the times do not tell,
# and on FAT where two deleted files' runs meet and the bytes do not tell, each given as it
# stands and named for the clusters both hold) or failed, status 1; never counted saved with
# bytes not its own; the later file saved whole. The prognosis analyse
# gives: a first cluster taken 0, a later one 1 (a photo's later one is read when shown: the
# window's test). On a FAT32 card of more than 65,536 clusters, a deleted text whose entry
# lost the high word of its first cluster, over never-written space (saved whole), over an
# older deleted file's data (both whole; of the same times, a guess: incomplete) and over a
# file in use (failed); and two deleted photos 65,536 clusters apart (both whole).
set -uo pipefail
. "$(dirname "$0")/cli_common.sh"
cli_setup "${1:-}" davensil_cli mkfs.fat mcopy mdel mmd python3 mkntfs ntfscp gcc pkg-config istat fls

# edit IMAGE HOW NAME...: tests/fixtures/fat_take_clusters.py (a file in use takes clusters
# of a deleted one, or its entry loses the high word of its first cluster).
edit() {
  /usr/bin/python3 "$SRCDIR/tests/fixtures/fat_take_clusters.py" "$@"
}

# run ID: davensil_cli recover and analyse of $W/ID/card.img (the analysed lines in
# $W/ID/list: path, size, deleted, prognosis); sets rc.
run() {
  "$CLI" recover "$W/$1/card.img" "$W/$1/out" >"$W/$1/log" 2>"$W/$1/err"
  rc=$?
  "$CLI" analyse "$W/$1/card.img" >"$W/$1/list" 2>/dev/null
}

# check ID FILE SOURCE EXPECT [PROGNOSIS] [WHO]: FILE (a path below the output) as EXPECT
# says: whole (status 0, SOURCE's bytes), beside (SOURCE's bytes, whatever the status),
# saved (SOURCE's bytes, counted saved), incomplete:K (its first K bytes, named incomplete
# with WHO, status 1), own (SOURCE's bytes, its own with zeros where taken: named
# incomplete with WHO, status 1), shared and sharedwhole (named incomplete with WHO,
# status 1; sharedwhole with SOURCE's bytes), guess (named incomplete with WHO, status 1) or
# failed (not written, named with WHO, status 1); its prognosis in analyse's list.
check() {
  local id=$1 file=$2 src=$3 expect=$4 prog=${5:-} who=${6:-} out="$W/$1/out/$2" p
  case $expect in
    whole | beside)
      [ "$expect" = beside ] || [ "$rc" -eq 0 ] || bad "$id ended with $rc, not 0"
      cmp -s "$out" "$src" || bad "$id: $file is not saved whole"
      ;;
    incomplete:*)
      [ "$rc" -eq 1 ] || bad "$id ended with $rc, not 1"
      [ -f "$out" ] && cmp -s "$out" <(head -c "${expect#incomplete:}" "$src") ||
        bad "$id: $file does not hold its first ${expect#incomplete:} bytes ($(stat -c %s "$out" 2>/dev/null) bytes)"
      grep -q "^Incomplete: .*/${file##*/}" "$W/$id/log" || bad "$id: $file is not named incomplete"
      grep -q "$who" "$W/$id/log" || { bad "$id: the note does not name $who"; cat "$W/$id/log"; }
      ;;
    own)
      # SRC is what the file holds of its own: its bytes at their places, zeros where
      # files in use took its clusters; the file is never whole.
      [ "$rc" -eq 1 ] || bad "$id ended with $rc, not 1"
      cmp -s "$out" "$src" || bad "$id: $file does not hold its own bytes at their places and zeros elsewhere ($(cmp "$out" "$src" 2>&1 | head -n 1))"
      cmp -s "$src" "$W/$id/o3" && bad "$id: the expected $file holds nothing written over"
      # Whole in size: the account names what took its clusters, not bytes that could not be read.
      grep -q "could not be read whole.*${file##*/}" "$W/$id/log" && bad "$id: $file is said to hold fewer bytes than its size"
      grep -q "^Incomplete: .*/${file##*/}" "$W/$id/log" || bad "$id: $file is not named incomplete"
      grep -q "$who" "$W/$id/log" || { bad "$id: the note does not name $who"; cat "$W/$id/log"; }
      ;;
    saved)
      # Whole and counted so (whatever the other files make the status).
      cmp -s "$out" "$src" || bad "$id: $file is not saved whole"
      grep -q "^\(Incomplete\|Failed\): .*/${file##*/}$" "$W/$id/log" && bad "$id: $file is not counted saved"
      ;;
    shared | sharedwhole)
      # Named for clusters another deleted file claims as well; sharedwhole: its bytes whole.
      [ "$rc" -eq 1 ] || bad "$id ended with $rc, not 1"
      [ "$expect" = shared ] || cmp -s "$out" "$src" || bad "$id: $file is not saved with its bytes"
      grep -q "^Incomplete: .*/${file##*/}" "$W/$id/log" || bad "$id: $file is not named incomplete"
      grep -q "$who" "$W/$id/log" || { bad "$id: the note does not name $who"; cat "$W/$id/log"; }
      ;;
    guess)
      [ "$rc" -eq 1 ] || bad "$id ended with $rc, not 1"
      grep -q "^Incomplete: .*/${file##*/}" "$W/$id/log" || bad "$id: $file is not named incomplete"
      grep -q "$who" "$W/$id/log" || { bad "$id: the note does not name $who"; cat "$W/$id/log"; }
      ;;
    failed)
      [ "$rc" -eq 1 ] || bad "$id ended with $rc, not 1"
      [ ! -e "$out" ] || bad "$id wrote $file"
      grep -q "^Failed: .*/${file##*/}" "$W/$id/log" || bad "$id: $file is not named failed"
      grep -q "$who" "$W/$id/log" || { bad "$id: the note does not name $who"; cat "$W/$id/log"; }
      ;;
  esac
  if grep -q "^Saved: .*/${file##*/}" "$W/$id/log" && [ "${expect%%:*}" != whole ] && [ "$expect" != beside ] && [ "$expect" != saved ]; then bad "$id counts $file saved"; fi
  if [ -n "$prog" ]; then
    p=$(awk -F'\t' -v n="/${file#*/}" '$1 == n {print $4}' "$W/$id/list")
    [ "$p" = "$prog" ] || bad "$id: the prognosis of $file is '$p', not $prog"
  fi
}

# Kinds: bits, image size, mkfs.fat options.
kinds=(
  "12 4M -s 4"
  "16 32M -s 1"
  "16 256M -s 64"
  "32 40M -s 1"
  "32 300M -S 4096 -s 1"
  "32 300M -s 8"
)
# Rows: what is taken (cluster index and count, "last"), the kind of file, and who took it:
# NEW.DAT in use with the victim's times (the fixture's default; copy2 and afar as the
# fixture says); deleted too, written a year later ("deleted later"), or in the same
# seconds as the victim ("deleted": which came later cannot be told); in use with older
# times than the victim though it took its clusters ("older", a copy that keeps its source's
# times), with AFTER.TXT in use after the victim or nothing written after it ("noafter").
takes=("0 1" "0 all" "mid 1" "last 1" "mid 2 copy2 afar"
  "0 1 deleted later" "0 all deleted later" "mid 1 deleted later"
  "0 1 deleted" "0 all deleted" "mid 1 deleted"
  "2 2 older" "2 2 older noafter")
for kind in "${kinds[@]}"; do
  read -r bits size opts <<<"$kind"
  for victim in TXT JPG; do
    for take in "${takes[@]}"; do
      read -r index count copy <<<"$take"
      id="fat$bits-${size}${opts// /}-$victim-${index}-${count}${copy:+-${copy// /-}}"
      mkdir -p "$W/$id"
      i="$W/$id/card.img"
      truncate -s "$size" "$i"
      # shellcheck disable=SC2086
      mkfs.fat -F "$bits" $opts -n CARD "$i" >/dev/null || { bad "$id: mkfs.fat"; continue; }
      cb=$(( $(od -An -tu2 -j11 -N2 "$i") * $(od -An -tu1 -j13 -N1 "$i") ))
      # Seven clusters.
      if [ "$victim" = JPG ]; then
        { printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00'; head -c $((7 * cb - 11 - cb / 2)) /dev/urandom; } >"$W/$id/v"
      else
        head -c $((7 * cb - cb / 2)) /dev/urandom | base64 -w 76 | head -c $((7 * cb - cb / 2)) >"$W/$id/v"
      fi
      echo keep >"$W/$id/k"
      after="mcopy -i $i $W/$id/k ::/AFTER.TXT"
      [[ $copy == *noafter* ]] && after=true
      mcopy -i "$i" "$W/$id/k" ::/KEEP.TXT && mcopy -i "$i" "$W/$id/v" "::/VICTIM.$victim" &&
        $after && mdel -i "$i" "::/VICTIM.$victim" || { bad "$id: mtools"; continue; }
      n=7; k=$index; [ "$k" = mid ] && k=3; [ "$k" = last ] && k=6
      [ "$count" = all ] && count=7
      # shellcheck disable=SC2086
      edit "$i" take "?ICTIM.$victim" "$k" "$count" ${copy//noafter/} || { bad "$id: cannot take clusters"; continue; }
      run "$id"
      lower=$(echo "$victim" | tr A-Z a-z)
      # A photo's prognosis is read when it is shown (the window's test).
      p=1; [ "$victim" = JPG ] && p=""
      case $copy in
        *deleted*)
          # Deleted too, written a year later or in the same seconds: the times tell nothing
          # (the later file may have gone round the victim while it was in use), the bytes
          # decide. A photo whose first cluster NEW.DAT wrote over does not begin as a photo
          # does: it fails, and NEW.DAT is saved whole. Else the bytes cannot tell which holds
          # the clusters both runs hold: each is given as it stands (the victim with NEW.DAT's
          # bytes in them), both named for them.
          if [ "$k" = 0 ] && [ "$victim" = JPG ]; then
            check "$id" "card.img/?ICTIM.$lower" "$W/$id/v" failed 0 "does not begin as its kind does and lies in the run of the deleted file ?EW.dat"
            check "$id" "card.img/?EW.dat" "$i.new" saved
          else
            /usr/bin/python3 -c 'import sys
v, new = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
at = int(sys.argv[3])
open(sys.argv[4], "wb").write((v[:at] + new + v[at + len(new):])[:len(v)])' "$W/$id/v" "$i.new" $((k * cb)) "$W/$id/stands"
            check "$id" "card.img/?ICTIM.$lower" "$W/$id/stands" sharedwhole "$p" "in the run of the deleted file ?EW.dat too"
            check "$id" "card.img/?EW.dat" "$i.new" sharedwhole "" "in the run of the deleted file ?ICTIM.$lower too"
          fi
          ;;
        *older*)
          # Its times say NEW.DAT was there first, but reading around it takes another
          # file's clusters (AFTER.TXT) or never-written ones: the victim ends where it begins.
          check "$id" "card.img/?ICTIM.$lower" "$W/$id/v" "incomplete:$((k * cb))" "$p" "in use by NEW.dat, whose times say"
          check "$id" card.img/NEW.dat "$i.new" saved
          ;;
        *)
          if [ "$k" = 0 ]; then
            check "$id" "card.img/?ICTIM.$lower" "$W/$id/v" failed 0 "in use by NEW.dat"
          else
            check "$id" "card.img/?ICTIM.$lower" "$W/$id/v" "incomplete:$((k * cb))" "$p" "in use by NEW.dat"
          fi
          ;;
      esac
      check "$id" card.img/KEEP.txt "$W/$id/k" beside
    done
  done
done

# A lost high word: FAT32, 80 MiB, 512-byte clusters (over 160,000 clusters). FILLER (32 MiB:
# 65,536 clusters) lies first; the deleted text after it loses its high word, so its low word
# leads into FILLER's place: FILLER zeros and deleted (never-written space), random and
# deleted (an older deleted file's data: FILLER written a year before the text, so it began
# there and the text at its one other place, both whole; or written in the same seconds, so
# which began where is a guess), random and in use (a file in use).
for filler in zeros deleted-older deleted-same live; do
  id="fat32-hiword-$filler"
  mkdir -p "$W/$id"
  i="$W/$id/card.img"
  truncate -s 80M "$i"
  mkfs.fat -F 32 -s 1 -n CARD "$i" >/dev/null || { bad "$id: mkfs.fat"; continue; }
  if [ "$filler" = zeros ]; then head -c $((32 << 20)) /dev/zero >"$W/$id/f"; else head -c $((32 << 20)) /dev/urandom >"$W/$id/f"; fi
  head -c 3000 /dev/urandom | base64 -w 76 | head -c 3150 >"$W/$id/v"
  # The files keep their times (mcopy -m): FILLER's a year before the text's, or the same.
  touch -d '2024-05-06 07:08:10' "$W/$id/v" "$W/$id/f"
  [ "$filler" = deleted-same ] || touch -d '2023-05-06 07:08:10' "$W/$id/f"
  mcopy -m -i "$i" "$W/$id/f" ::/FILLER.BIN && mcopy -m -i "$i" "$W/$id/v" ::/VICTIM.TXT && mdel -i "$i" ::/VICTIM.TXT ||
    { bad "$id: mtools"; continue; }
  [ "$filler" = live ] || mdel -i "$i" ::/FILLER.BIN
  edit "$i" hiword "?ICTIM.TXT" || { bad "$id: cannot clear the high word"; continue; }
  run "$id"
  case $filler in
    zeros) check "$id" "card.img/?ICTIM.txt" "$W/$id/v" whole ;;
    deleted-older)
      check "$id" "card.img/?ICTIM.txt" "$W/$id/v" whole
      check "$id" "card.img/?ILLER.bin" "$W/$id/f" whole
      ;;
    deleted-same)
      check "$id" "card.img/?ICTIM.txt" "$W/$id/v" guess "" "is a guess\|in the run of the deleted file ?ILLER.bin"
      check "$id" "card.img/?ILLER.bin" "$W/$id/f" guess "" "is a guess\|in the run of the deleted file ?ICTIM.txt"
      ;;
    live) check "$id" "card.img/?ICTIM.txt" "$W/$id/v" failed 0 "in use by FILLER.bin" ;;
  esac
done

# Two deleted photos 65,536 clusters apart on the same card: the first (three clusters) at
# cluster 3 (its first cluster fits in 16 bits, so it might lie 65,536 clusters further on
# too), the second at 65,539 (its entry keeps the high word), FILLER in use between them.
# Where the second begins is its own start, not the first's: both whole, no guess.
id="fat32-photos-apart"
mkdir -p "$W/$id"
i="$W/$id/card.img"
truncate -s 80M "$i"
if mkfs.fat -F 32 -s 1 -n CARD "$i" >/dev/null; then
  for n in 1 2; do { printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00'; head -c 1500 /dev/urandom; } >"$W/$id/p$n"; done
  head -c $(((65536 - 3) * 512)) /dev/urandom >"$W/$id/f"
  mcopy -i "$i" "$W/$id/p1" ::/PHOTO1.JPG && mcopy -i "$i" "$W/$id/f" ::/FILLER.BIN &&
    mcopy -i "$i" "$W/$id/p2" ::/PHOTO2.JPG && mdel -i "$i" ::/PHOTO1.JPG ::/PHOTO2.JPG || bad "$id: mtools"
  run "$id"
  [ "$(awk -F'\t' '$1 == "/?HOTO1.jpg" {print $5} $1 == "/?HOTO2.jpg" {print $5}' "$W/$id/list" | tr '\n' ' ')" = "3 65539 " ] ||
    bad "$id: the photos do not begin at clusters 3 and 65,539: $(cat "$W/$id/list")"
  check "$id" "card.img/?HOTO1.jpg" "$W/$id/p1" whole
  check "$id" "card.img/?HOTO2.jpg" "$W/$id/p2" whole
else
  bad "$id: mkfs.fat"
fi

# clusters IMAGE NAME: the clusters (Sleuth Kit's list) of the deleted root file NAME.
clusters() {
  istat "$1" "$(fls "$1" | awk -v n="$2" '$NF == n {print $3}' | cut -d- -f1)" | sed -n '/^Type: \$DATA/,$p' |
    tail -n +2 | tr ' ' '\n' | grep -E '^[0-9]+$'
}

# own IMAGE NAME SRC OUT [TAKER...]: what the deleted root file NAME of an NTFS image (4 KiB
# clusters) holds of its own, from Sleuth Kit's list of its clusters, the volume's cluster
# bitmap and the lists of the deleted root files TAKER (written after it): OUT gets SRC's
# bytes with zeros in the clusters the bitmap gives in use or a TAKER holds, ended after its
# last cluster of its own; prints the indices of those clusters ("0-71"; empty: none).
own() {
  local image=$1 name=$2 src=$3 out=$4 bitmap taker held=""
  shift 4
  bitmap=$(istat "$image" 6 | tail -n 1 | awk '{print $1}')
  for taker in "$@"; do held+=" $(clusters "$image" "$taker" | tr '\n' ' ')"; done
  clusters "$image" "$name" |
    /usr/bin/python3 -c '
import sys
image, bitmap, src, out = sys.argv[1], int(sys.argv[2]), open(sys.argv[3], "rb").read(), sys.argv[4]
held = {int(x) for x in sys.argv[5].split()}
clusters = [int(x) for x in sys.stdin.read().split()]
with open(image, "rb") as f:
    f.seek(bitmap * 4096); bits = f.read(4096)
taken = [i for i, c in enumerate(clusters) if bits[c // 8] >> (c % 8) & 1 or c in held]
data = bytearray(src)
for i in taken: data[i * 4096:(i + 1) * 4096] = bytes(len(data[i * 4096:(i + 1) * 4096]))
end = len(clusters)
while end and end - 1 in taken: end -= 1
open(out, "wb").write(bytes(data[:end * 4096]))
print(f"{taken[0]}-{taken[-1]}" if taken else "")' "$image" "$bitmap" "$src" "$out" "$held"
}

# dests ID NAME EXPECTED EXPECT [WHO]: the deleted root file NAME of $W/ID/card.img saved into
# an ISO image and to an FTP server (when Python's FTP server module is there) as EXPECT says:
# own (EXPECTED's bytes, named incomplete with the file that took its clusters, WHO: "in use
# by new[0-2].bin" unless given, status 1) or failed (not stored, named failed, status 1).
dests() {
  local id=$1 name=$2 exp=$3 expect=$4 who=${5:-in use by new[0-2].bin} got kind stored
  command -v osirrox >/dev/null || return 0
  "$CLI" recover "$W/$id/card.img" --iso "$W/$id/x.iso" >"$W/$id/iso.log" 2>&1
  got=$?
  osirrox -indev "$W/$id/x.iso" -extract / "$W/$id/iso" >/dev/null 2>&1 || bad "$id: cannot extract the ISO image"
  set -- "iso $got $W/$id/iso/$name"
  if [ -n "$PORT" ]; then
    DAVENSIL_FTP_PASSWORD=pw "$CLI" recover "$W/$id/card.img" --ftp "ftp://tester@127.0.0.1:$PORT/$id" >"$W/$id/ftp.log" 2>&1
    set -- "$@" "ftp $? $W/ftp/$id/$name"
  fi
  for row in "$@"; do
    read -r kind got stored <<<"$row"
    [ "$got" -eq 1 ] || bad "$id: the saving to $kind ended with $got, not 1"
    grep -q "$who" "$W/$id/$kind.log" || bad "$id: the saving to $kind does not name the file that took the clusters"
    if [ "$expect" = own ]; then
      cmp -s "$stored" "$exp" || bad "$id: $name in the $kind destination is not its own bytes with zeros where taken"
      grep -q "^\(warning: \)\?Incomplete: .*$name" "$W/$id/$kind.log" || bad "$id: $name is not named incomplete in $kind"
    else
      [ ! -e "$stored" ] || bad "$id: $name stored in $kind"
      grep -q "^\(error: \)\?Failed: .*$name" "$W/$id/$kind.log" || bad "$id: $name is not named failed in $kind"
    fi
  done
}

# NTFS, 4 KiB clusters. Four files of 300,000 bytes (74 clusters) deleted, then three new
# ones written, which take the clusters of the first three and (first) the start of the
# fourth (old3.bin, whose record stays): its own end saved at its place, zeros before,
# incomplete, prognosis 0; or (all) every cluster of it: failed, prognosis 0. mid, midrun,
# last: the volume's cluster bitmap gives the middle cluster, twenty clusters from the 20th,
# or the last cluster of the deleted old3 in use, with new bytes in it: incomplete, its own
# bytes at their places (the taken ones zeros; after the last own one, none).
# dfirst, dall: the three new files deleted afterwards (written after old3, they hold the
# clusters): the same, named written over by them, and the new files saved whole. dequal:
# the new files and old3 given the same times: which holds the clusters cannot be told, so
# old3 is read as it stands and named for them, prognosis 1. dmid: old3's first clusters
# held in the bitmap while new.bin (40,000 bytes) is written, which goes into its middle,
# then freed, and new.bin deleted: old3's own bytes at their places, new.bin saved whole.
PORT=""
if /usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null; then ftp_server "$W/ftp" tester pw; fi
gcc -O1 -w -o "$W/ntfsedit" "$SRCDIR/tests/fixtures/ntfsedit.c" $(pkg-config --cflags --libs libntfs-3g) ||
  { bad "cannot build ntfsedit"; cli_end; }
for row in "first TXT 400000" "all TXT 420000" "mid TXT" "midrun TXT" "last TXT" "mid JPG" "midrun JPG" "last JPG" \
  "dfirst TXT 400000" "dall TXT 420000" "dequal TXT 400000" "dfirst JPG 400000" "dmid TXT" "dmid JPG"; do
  read -r how victim newsize <<<"$row"
  id="ntfs-$how-$victim"
  mkdir -p "$W/$id"
  i="$W/$id/card.img"
  truncate -s 64M "$i"
  mkntfs -F -Q -q -c 4096 "$i" >/dev/null 2>&1 || { bad "$id: mkntfs"; continue; }
  echo keep >"$W/$id/k"
  for n in 0 1 2 3; do
    if [ "$victim" = JPG ]; then
      { printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00'; head -c 299989 /dev/urandom; } >"$W/$id/o$n"
    else
      head -c 240000 /dev/urandom | base64 -w 76 | head -c 300000 >"$W/$id/o$n"
    fi
  done
  lower=$(echo "$victim" | tr A-Z a-z)
  ntfscp -q "$i" "$W/$id/k" keep.txt || { bad "$id: ntfscp"; continue; }
  olds="3"; [ -n "$newsize" ] && olds="0 1 2 3"
  for n in $olds; do ntfscp -q "$i" "$W/$id/o$n" "old$n.$lower" || bad "$id: old$n"; done
  [ "$how" = dequal ] && "$W/ntfsedit" "$i" settime "/old3.$lower" 1700000000
  # new.bin made (empty) before old3 goes, so that its record is not old3's.
  : >"$W/$id/empty"
  [ "$how" = dmid ] && { ntfscp -q "$i" "$W/$id/empty" new.bin || bad "$id: ntfscp new.bin"; }
  for n in $olds; do "$W/ntfsedit" "$i" rm "/old$n.$lower" >/dev/null 2>&1 || bad "$id: rm old$n"; done
  takers=()
  if [ -n "$newsize" ]; then
    for n in 0 1 2; do
      head -c "$newsize" /dev/urandom >"$W/$id/n$n"
      ntfscp -q "$i" "$W/$id/n$n" "new$n.bin" || bad "$id: ntfscp new$n"
      [ "$how" = dequal ] && "$W/ntfsedit" "$i" settime "/new$n.bin" 1700000000
    done
    if [[ $how == d* ]]; then
      for n in 0 1 2; do "$W/ntfsedit" "$i" rm "/new$n.bin" >/dev/null 2>&1 || bad "$id: rm new$n"; done
      [ "$how" = dequal ] || takers=(new0.bin new1.bin new2.bin)
    fi
  elif [ "$how" = dmid ]; then
    head -c 40000 /dev/urandom >"$W/$id/n"
    bash "$SRCDIR/tests/fixtures/ntfs_take_cluster.sh" "$i" "old3.$lower" 0 37 hold &&
      ntfscp -q "$i" "$W/$id/n" new.bin &&
      bash "$SRCDIR/tests/fixtures/ntfs_take_cluster.sh" "$i" "old3.$lower" 0 37 free &&
      "$W/ntfsedit" "$i" rm /new.bin >/dev/null 2>&1 || bad "$id: cannot write new.bin into old3's middle"
    takers=(new.bin)
  else
    k=37 count=1; [ "$how" = last ] && k=$(( (300000 + 4095) / 4096 - 1 )); [ "$how" = midrun ] && k=20 count=20
    bash "$SRCDIR/tests/fixtures/ntfs_take_cluster.sh" "$i" "old3.$lower" "$k" "$count" || bad "$id: cannot take a cluster"
  fi
  taken=$(own "$i" "old3.$lower" "$W/$id/o3" "$W/$id/own" "${takers[@]}")
  run "$id"
  check "$id" card.img/keep.txt "$W/$id/k" beside
  p=1; [ "$victim" = JPG ] && p=""
  case $how in
    first)
      # The new files end inside old3: its first clusters taken, its last ones its own.
      [[ $taken == 0-* && ${taken#*-} -lt 73 ]] || bad "$id: the new files took clusters $taken of old3, not its first ones only"
      check "$id" "card.img/old3.$lower" "$W/$id/own" own 0 "in use by new[0-2].bin"
      for n in 0 1 2; do check "$id" "card.img/new$n.bin" "$W/$id/n$n" beside; done
      dests "$id" "old3.$lower" "$W/$id/own" own
      ;;
    all)
      [ "$taken" = 0-73 ] || bad "$id: the new files took clusters $taken of old3, not all"
      check "$id" "card.img/old3.$lower" "$W/$id/o3" failed 0 "in use by new[0-2].bin"
      for n in 0 1 2; do check "$id" "card.img/new$n.bin" "$W/$id/n$n" beside; done
      dests "$id" "old3.$lower" "$W/$id/o3" failed
      ;;
    mid) check "$id" "card.img/old3.$lower" "$W/$id/own" own "$p" "in use" ;;
    midrun)
      [ "$taken" = 20-39 ] || bad "$id: clusters $taken of old3 taken, not 20-39"
      check "$id" "card.img/old3.$lower" "$W/$id/own" own "$p" "in use"
      ;;
    last)
      check "$id" "card.img/old3.$lower" "$W/$id/o3" incomplete:$((k * 4096)) "$p" "in use"
      # Its taken tail is not given at all: the note says that the file ends before it.
      grep -q "given as zeros" "$W/$id/log" && bad "$id: the note says the taken tail is given as zeros"
      grep -q "the file ends before them, at $((k * 4096)) bytes" "$W/$id/log" || bad "$id: the note does not say where the file ends"
      ;;
    dfirst)
      [[ $taken == 0-* && ${taken#*-} -lt 73 ]] || bad "$id: the new files took clusters $taken of old3, not its first ones only"
      check "$id" "card.img/old3.$lower" "$W/$id/own" own 0 "written over by the deleted file new[0-2].bin"
      for n in 0 1 2; do check "$id" "card.img/new$n.bin" "$W/$id/n$n" saved; done
      [ "$victim" = TXT ] && dests "$id" "old3.$lower" "$W/$id/own" own "written over by the deleted file new[0-2].bin"
      ;;
    dall)
      [ "$taken" = 0-73 ] || bad "$id: the new files took clusters $taken of old3, not all"
      check "$id" "card.img/old3.$lower" "$W/$id/o3" failed 0 "written over by the deleted file new[0-2].bin"
      for n in 0 1 2; do check "$id" "card.img/new$n.bin" "$W/$id/n$n" saved; done
      ;;
    dequal)
      check "$id" "card.img/old3.$lower" "$W/$id/o3" shared 1 "claimed by the deleted file new[0-2].bin"
      for n in 0 1 2; do check "$id" "card.img/new$n.bin" "$W/$id/n$n" beside; done
      ;;
    dmid)
      [ "$taken" = 37-46 ] || bad "$id: new.bin took clusters $taken of old3, not 37-46"
      check "$id" "card.img/old3.$lower" "$W/$id/own" own "$p" "written over by the deleted file new.bin"
      check "$id" card.img/new.bin "$W/$id/n" saved
      ;;
  esac
done

cli_end
