#!/usr/bin/env bash
# Deleted files whose reads meet, on FAT12, FAT16 and FAT32 cards written as a PC writes them:
# mkfs.fat, then files copied and deleted by mtools, which give a file the first free
# clusters (on FAT32 the clusters past the last ones it gave, as the volume's next-free hint
# says, or the first free ones once the hint is cleared). Only a deleted file's first cluster
# is known; the rest of it is where reading it goes. Shapes: a later file into an earlier
# deleted file's start (after filling the clusters another file freed), its middle (a file
# written before it into its start, both deleted after) or all of it, then deleted; a file
# written round a file in use (both deleted after); two fragmented round each other, both
# deleted; a later file round a file in use into a deleted file's clusters, then deleted.
# Times: the later file written later, all in the same seconds, or the later file with older
# times (a clock set back). Kinds: a photo (its start checked) and a text, a video and a
# temporary file (none checked). Each row, for every deleted file: the file whole on the card
# (Sleuth Kit's tsk_recover reads it from its first cluster on, round the clusters in use) saved
# whole, byte for byte; a file counted saved holds its own bytes; one not whole on the card is
# named incomplete or failed with the file that meets it, and one named only for clusters it
# shares is given as it stands (Sleuth Kit's bytes); two files that share clusters name each other;
# the status is 1 when a file is not saved whole; the prognosis of one that shares clusters is
# poor, lost only where its first cluster does not begin as its kind does.
set -uo pipefail
. "$(dirname "$0")/cli_common.sh"
cli_setup "${1:-}" davensil_cli mkfs.fat mcopy mdel mmd tsk_recover

# Times the files are given (mcopy -m keeps them): T0 for what was on the card before, T1
# for a later file, TOLD for a later file whose clock was set back.
T0='2024-03-04 10:00:00'
T1='2024-03-04 11:30:00'
TOLD='2021-01-01 08:00:00'

# make PATH KIND BYTES: a file of a kind: jpg (a JPEG start), txt (text), mp4 (a video's box,
# which the catalogue does not check) or bin (a temporary file's random bytes).
make() {
  case $2 in
    jpg) { printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00'; head -c $(($3 - 11)) /dev/urandom; } >"$1" ;;
    txt) head -c "$3" /dev/urandom | base64 -w 76 | head -c "$3" >"$1" ;;
    mp4) { printf '\x00\x00\x00\x18ftypisom'; head -c $(($3 - 12)) /dev/urandom; } >"$1" ;;
    bin) head -c "$3" /dev/urandom >"$1" ;;
  esac
}

# put ID FOLDER NAME KIND CLUSTERS TIME: a new file NAME of KIND in FOLDER of the card, that
# fills CLUSTERS clusters (the last one in part), written with TIME; kept as $W/ID/src/NAME.
# On a card whose hint is cleared ($first), mtools gives it the first free clusters.
put() {
  local id=$1 folder=$2 name=$3 kind=$4 n=$5 t=$6 s="$W/$1/src/$3"
  make "$s" "$kind" $((n * cb - cb / 3))
  touch -d "$t" "$s"
  [ "$first" = 1 ] && printf '\xff\xff\xff\xff' | dd of="$i" bs=1 seek=$((bps + 0x1ec)) conv=notrunc status=none
  mcopy -m -i "$i" "$s" "::/$folder/$name" || bad "$id: mcopy $name"
}

# gone ID FOLDER/NAME...: deletes them on the card; they join the files judged ($deleted).
# filler ID FOLDER/NAME...: the same for files that only made room (in $fillers): where a
# later file took their clusters and no deleted file's run reaches there, nothing on the card
# tells that the bytes are not theirs.
gone() {
  local id=$1 p
  shift
  for p in "$@"; do
    mdel -i "$i" "::/$p" || bad "$id: mdel $p"
    deleted+=("$p")
  done
}
filler() {
  gone "$@"
  shift
  fillers+=("$@")
}

# shape ID SHAPE EARLY LATE TIMES: the card's story (EARLY and LATE: "name:kind" of the earlier
# and the later deleted file, "_" for a space; TIMES: natural, equal or setback for the later
# file's times).
shape() {
  local id=$1 how=$2 e l te=$T0 tl=$T1
  e=("${3%%:*}" "${3##*:}")
  l=("${4%%:*}" "${4##*:}")
  e[0]=${e[0]//_/ }
  l[0]=${l[0]//_/ }
  [ "$5" = equal ] && tl=$T0
  [ "$5" = setback ] && tl=$TOLD
  case $how in
    start)
      # A journal saved smaller frees clusters before the letter; the later file fills them
      # and the letter's first cluster.
      put "$id" Docs Journal.txt txt 6 "$te" && put "$id" Docs "${e[0]}" "${e[1]}" 8 "$te" && put "$id" Docs after.txt txt 1 "$te"
      gone "$id" "Docs/${e[0]}"
      head -c $((2 * cb - 7)) "$W/$id/src/Journal.txt" >"$W/$id/j" && touch -d "$T0" "$W/$id/j"
      [ "$first" = 1 ] && printf '\xff\xff\xff\xff' | dd of="$i" bs=1 seek=$((bps + 0x1ec)) conv=notrunc status=none
      mcopy -m -o -i "$i" "$W/$id/j" ::/Docs/Journal.txt || bad "$id: mcopy -o"
      put "$id" Tmp "${l[0]}" "${l[1]}" 5 "$tl"
      gone "$id" "Tmp/${l[0]}"
      ;;
    all)
      # The later file takes every cluster of the earlier one, and no more.
      put "$id" Docs "${e[0]}" "${e[1]}" 3 "$te" && put "$id" Keep after.txt txt 1 "$te"
      gone "$id" "Docs/${e[0]}"
      put "$id" Tmp "${l[0]}" "${l[1]}" 3 "$tl"
      gone "$id" "Tmp/${l[0]}"
      ;;
    middle)
      # A file written into the earlier file's start, then the later file into its middle;
      # both deleted after (a folder emptied).
      put "$id" Docs "${e[0]}" "${e[1]}" 8 "$te" && put "$id" Keep after.txt txt 1 "$te"
      gone "$id" "Docs/${e[0]}"
      put "$id" Keep "Draft 1.txt" txt 3 "$tl" && put "$id" Tmp "${l[0]}" "${l[1]}" 3 "$tl"
      gone "$id" "Tmp/${l[0]}"
      filler "$id" "Keep/Draft 1.txt"
      ;;
    round)
      # The later file fills a hole before the earlier one, in use then, and goes on past it;
      # both deleted after.
      put "$id" Keep "Hole 1.txt" txt 2 "$te" && put "$id" Docs "${e[0]}" "${e[1]}" 4 "$te"
      filler "$id" "Keep/Hole 1.txt"
      put "$id" Tmp "${l[0]}" "${l[1]}" 6 "$tl"
      gone "$id" "Tmp/${l[0]}" "Docs/${e[0]}"
      ;;
    interleaved)
      # Two files of two clusters each, every other cluster, round each other.
      local n
      for n in 1 2 3 4; do put "$id" Keep "Part $n.txt" txt 1 "$te"; done
      filler "$id" "Keep/Part 1.txt" "Keep/Part 3.txt"
      put "$id" Docs "${e[0]}" "${e[1]}" 2 "$te"
      filler "$id" "Keep/Part 2.txt" "Keep/Part 4.txt"
      put "$id" Tmp "${l[0]}" "${l[1]}" 2 "$tl"
      gone "$id" "Docs/${e[0]}" "Tmp/${l[0]}"
      ;;
    inuse)
      # The later file fills a hole, goes round a file in use (written long before) and on
      # into a deleted file's clusters; then it is deleted.
      put "$id" Keep "Hole 1.txt" txt 2 "$te" && put "$id" Keep Kept.txt txt 2 "$TOLD" &&
        put "$id" Docs "${e[0]}" "${e[1]}" 4 "$te" && put "$id" Keep after.txt txt 1 "$te"
      filler "$id" "Keep/Hole 1.txt"
      gone "$id" "Docs/${e[0]}"
      put "$id" Tmp "${l[0]}" "${l[1]}" 5 "$tl"
      gone "$id" "Tmp/${l[0]}"
      ;;
  esac
}

# note ID PATH: the account's lines of the deleted file PATH (FOLDER/NAME; its name's first
# character may be lost): those that begin with its saved path, quoted.
note() {
  local d=${2%/*}
  awk -v d="/$d/" -v n="${2:${#d}+2}" 'substr($0, 1, 1) == "\"" {
      q = substr($0, 2); q = substr(q, 1, index(q, "\"") - 1)
      if (length(q) > length(n) && substr(q, length(q) - length(n) + 1) == n && substr(q, length(q) - length(n) - length(d), length(d)) == d) print
    }' "$W/$1/log"
}

# judge ID: davensil_cli recover and analyse of the card, each deleted file against Sleuth
# Kit's reading of it and its source.
judge() {
  local id=$1 p name tail out card log="$W/$id/log" saved text any=0 shared=() prog
  "$CLI" recover "$i" "$W/$id/out" >"$log" 2>"$W/$id/err"
  local rc=$?
  "$CLI" analyse "$i" >"$W/$id/list" 2>/dev/null
  tsk_recover "$i" "$W/$id/tsk" >/dev/null 2>&1
  for p in "${deleted[@]}"; do
    name=${p##*/}
    tail=${name:1}
    out=$(find "$W/$id/out" -type f -path "*/${p%/*}/?$tail" | head -n 1)
    [ -n "$out" ] || grep -q "^Failed: .*/${p%/*}/.$tail$" "$log" || bad "$id: $p is neither saved nor named failed"
    # Counted saved: written, and named neither incomplete nor failed.
    saved=0
    [ -n "$out" ] && ! grep -qF -e "Incomplete: $out" -e "Failed: $out" "$log" && saved=1
    text=$(note "$id" "$p")
    # Sleuth Kit's reading of it.
    card=$(find "$W/$id/tsk" -type f -path "*/${p%/*}/?$tail" | head -n 1)
    [ -n "$card" ] || { bad "$id: Sleuth Kit does not give $p"; card=/dev/null; }
    if [ "$saved" -gt 0 ]; then
      [[ " ${fillers[*]} " == *" $p "* ]] || cmp -s "$out" "$W/$id/src/$name" || bad "$id: $p is counted saved with bytes not its own"
    else
      any=1
      [ -n "$text" ] || bad "$id: $p is not counted saved, and no note says why"
    fi
    if cmp -s "$card" "$W/$id/src/$name"; then
      cmp -s "$out" "$W/$id/src/$name" || bad "$id: $p is whole on the card but not saved whole ($(stat -c %s "$out" 2>/dev/null) bytes)"
    fi
    # Named only for clusters it shares: given as the card holds it, poor.
    if [[ $text == *"holds the other's bytes"* && $text != *"begin"* && $text != *"in use by"* ]]; then
      # (The account gives the first cause: a file cut further on holds what the card holds
      # up to there.)
      cmp -s -n "$(stat -c %s "$out")" "$out" "$card" && [ "$(stat -c %s "$out")" -gt 0 ] ||
        bad "$id: $p is not given as it stands (as Sleuth Kit reads it)"
      shared+=("$p")
      prog=$(awk -F'\t' -v n="/${p%/*}/" -v t="$tail" 'substr($1, 1, length(n)) == n && substr($1, length(n) + 2) == t {print $4}' "$W/$id/list" | head -n 1)
      [[ $name == *.jpg ]] || [ "$prog" = 1 ] || bad "$id: the prognosis of $p, which shares clusters, is '$prog', not 1"
    fi
    if [[ $text == *"does not begin as its kind does"* ]]; then
      [[ $name == *.jpg ]] || bad "$id: $p, of a kind without a checked start, is said not to begin as its kind does"
      cmp -s "$card" "$W/$id/src/$name" && bad "$id: $p is whole on the card but said not to begin as its kind does"
    fi
  done
  # Two files that share clusters name each other.
  local a b
  for a in "${shared[@]}"; do
    for b in "${deleted[@]}"; do
      [ "$a" = "$b" ] || [[ $(note "$id" "$a") != *"in the run of the deleted file ${b%/*}/"?"${b##*/?}"* ]] ||
        [[ $(note "$id" "$b") == *"in the run of the deleted file ${a%/*}/"?"${a##*/?}"*"holds the other's bytes"* ]] ||
        bad "$id: $a names clusters in the run of $b, but $b's note does not name $a"
    done
  done
  if [ "$any" = 1 ]; then [ "$rc" -eq 1 ] || bad "$id ended with $rc, not 1"; else [ "$rc" -eq 0 ] || bad "$id ended with $rc, not 0"; fi
  [ "$fail" = 0 ] || [ -n "${shown:-}" ] || { shown=1; echo "--- $id"; cat "$log"; }
}

# Cards: bits, image size, whether the FAT32 next-free hint is cleared before each file is
# written, and mkfs.fat's options.
cards=("12 4M 0 -s 2" "16 32M 0 -s 4" "32 40M 0 -s 1" "32 40M 1 -s 1")
pairs=("Letter_to_bank.txt:txt Temp_1234.bin:bin" "Holiday_0042.jpg:jpg Temp_1234.bin:bin"
  "Clip_7.mp4:mp4 Notes_from_call.txt:txt" "Holiday_0042.jpg:jpg Holiday_0043.jpg:jpg")
for card in "${cards[@]}"; do
  read -r bits size first opts <<<"$card"
  read -r -a o <<<"$opts"
  for how in start all middle round interleaved inuse; do
    for pair in "${pairs[@]}"; do
      read -r early late <<<"$pair"
      for times in natural equal setback; do
        # Times and the photo pair where a file meets another's start; each shape with the
        # kinds that tell it; on the card that keeps its next-free hint (files are written
        # past the last ones, and meet nothing) two shapes.
        case "$how $times ${early%%_*} ${late%%_*}" in
          "start "*" Letter Temp" | "start "*" Holiday Holiday" | "start natural "* | "all natural "* | "middle natural "*) ;;
          "round natural Letter"* | "round natural Holiday"* | "interleaved natural "*"Temp" | "interleaved natural Clip"*) ;;
          "inuse natural "*"Temp" | "inuse natural Clip"*) ;;
          *) continue ;;
        esac
        [ "$bits$first" = 320 ] && [[ $how != start && $how != middle || $times != natural ]] && continue
        id="fat$bits${first/1/-firstfree}-$how-${early%%_*}-${late%%_*}-$times"
        mkdir -p "$W/$id/src"
        i="$W/$id/card.img"
        truncate -s "$size" "$i"
        mkfs.fat -F "$bits" "${o[@]}" -n CARD "$i" >/dev/null || { bad "$id: mkfs.fat"; continue; }
        bps=$(od -An -tu2 -j11 -N2 "$i" | tr -d ' ')
        cb=$((bps * $(od -An -tu1 -j13 -N1 "$i")))
        mmd -i "$i" ::/Docs ::/Tmp ::/Keep || { bad "$id: mmd"; continue; }
        deleted=()
        fillers=()
        shape "$id" "$how" "$early" "$late" "$times"
        judge "$id"
      done
    done
  done
done
cli_end
