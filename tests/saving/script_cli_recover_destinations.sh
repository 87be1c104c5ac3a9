#!/usr/bin/env bash
# davensil_cli recover --iso and --ftp on FAT32 images made here, end to end:
# - a tree of 12 folder levels of long names, Cyrillic names and two long names that share a
#   110-character prefix goes into an ISO image whole: osirrox reads every file back through
#   the Joliet tree byte-identical and with its found modification time; the two long names
#   are stored shortened, settled apart and said so; the run ends with "Finished!" and the
#   account, and the driver ends with status 0;
# - a name that the image library refuses is named in the log, counted as failed, the run
#   does not say "Finished!" and the driver ends with status 1; every other file is there;
# - --deleted saves only the deleted file;
# - the same tree uploaded to pyftpdlib on 127.0.0.1 arrives byte-identical, the password
#   coming from DAVENSIL_FTP_PASSWORD;
# - an image cut short inside its first file: that file arrives with the bytes that exist and
#   is named incomplete, every other file arrives byte-identical, the log ends with the
#   account and the driver ends with status 1;
# - a sector inside a file that cannot be read: the ISO image holds the bytes read before it
#   and zeros to the file's size, and the log says exactly that with the sector's number.
set -uo pipefail
. "$(dirname "$0")/cli_common.sh"
cli_setup "${1:-}" davensil_cli mkfs.fat mcopy mmd mdel osirrox python3-pyftpdlib

bash "$SRCDIR/tests/fixtures/make_deep_fat32.sh" "$W/deep.img" "$W/a/src" --deleted || { echo "FAIL: fixture"; exit 1; }
bash "$SRCDIR/tests/fixtures/make_deep_fat32.sh" "$W/refused.img" "$W/b/src" --refused || { echo "FAIL: fixture"; exit 1; }
prefix=$(/usr/bin/python3 -c 'p = "Quarterly report of the northern regional office on sales, stock, returns and staff - "; print((p * 3)[:110])')
first="Reports/${prefix} first draft.txt"
second="Reports/${prefix} second draft.txt"
# The names the two long ones take in the Joliet tree: 103 characters, the extension kept,
# the second settled apart by a counter.
short1="Reports/${prefix:0:99}.txt"
short2="Reports/${prefix:0:95} (2).txt"

# same_tree SOURCES DEST TIMES: every file of SOURCES is in DEST (the two long names under
# their Joliet names) with the same bytes, and with the same modification time when TIMES=1.
same_tree() {
  local src=$1 dst=$2 times=$3 n=0 rel got
  while IFS= read -r -d '' f; do
    rel=${f#"$src/"}
    got=$rel
    [ "$rel" = "$first" ] && got=$short1
    [ "$rel" = "$second" ] && got=$short2
    n=$((n + 1))
    if [ ! -f "$dst/$got" ]; then bad "${rel:0:90}... is missing"; continue; fi
    cmp -s "$f" "$dst/$got" || bad "${rel:0:90}... differs"
    if [ "$times" = 1 ] && [ "$(stat -c %Y "$f")" != "$(stat -c %Y "$dst/$got")" ]; then
      bad "${rel:0:90}... has the time $(stat -c %Y "$dst/$got"), not $(stat -c %Y "$f")"
    fi
  done < <(find "$src" -type f -print0)
  echo "$n files compared"
}

extract() { osirrox -abort_on NEVER -read_fs norock -indev "$1" -extract / "$2" >/dev/null 2>&1; }

# ---- ISO image of the whole tree.
"$CLI" recover "$W/deep.img" --iso "$W/deep.iso" >"$W/iso.log" 2>"$W/iso.err"
rc=$?
[ "$rc" -eq 0 ] || { bad "ISO of the deep tree ended with $rc"; cat "$W/iso.log" "$W/iso.err"; }
extract "$W/deep.iso" "$W/iso-x" || bad "osirrox could not read the image"
same_tree "$W/a/src" "$W/iso-x" 1
# The deleted letter is in it too (no --deleted), with its own time.
cmp -s "$W/a/deleted.txt" "$W/iso-x/Old letter.txt" || bad "the deleted letter is not in the image"
grep -q 'is stored as' "$W/iso.log" || bad "the shortened names are not said"
grep -qx 'Finished!' "$W/iso.log" || bad "no Finished! line"
# The log ends with the account.
tail -n 5 "$W/iso.log" | tr '\n' '|' | grep -q '^Saved: 20|Saved incomplete: 0|Skipped: 0|Failed: 0|Saved to: .*deep.iso|$' ||
  { bad "the ISO log does not end with the account"; tail -n 6 "$W/iso.log"; }
# The plain ISO 9660 tree holds the deep files too (no level is left out).
[ "$(osirrox -indev "$W/deep.iso" -read_fs ecma119 -find / -type f 2>/dev/null | wc -l)" -eq 20 ] ||
  bad "the ISO 9660 tree does not hold every file"

# ---- A name longer than the 255 bytes a file name may take (and libisofs takes): settled as
# the recovery wizard settles it for an image, shortened with its extension kept, and saved.
"$CLI" recover "$W/refused.img" --iso "$W/refused.iso" >"$W/ref.log" 2>"$W/ref.err"
rc=$?
[ "$rc" -eq 0 ] || { bad "an image with a name over 255 bytes ended with $rc"; cat "$W/ref.log" "$W/ref.err"; }
shortened=$(/usr/bin/python3 -c 'print(("报告" * 42)[:78] + ".txt")')
grep -qx 'Failed: 0' "$W/ref.log" || bad "a file failed"
grep -qx 'Finished!' "$W/ref.log" || bad "no Finished! line"
extract "$W/refused.iso" "$W/ref-x" || bad "osirrox could not read the image with the shortened name"
cmp -s "$W/b/refused.txt" "$W/ref-x/Документы/$shortened" || { bad "the long name was not saved shortened"; find "$W/ref-x/Документы"; }
rm -f "$W/ref-x/Документы/$shortened"
same_tree "$W/b/src" "$W/ref-x" 1

# ---- Only the deleted files.
"$CLI" recover "$W/deep.img" --deleted --iso "$W/deleted.iso" >"$W/del.log" 2>&1 || bad "--deleted run failed"
extract "$W/deleted.iso" "$W/del-x"
[ "$(find "$W/del-x" -type f | wc -l)" -eq 1 ] && cmp -s "$W/a/deleted.txt" "$W/del-x/Old letter.txt" ||
  { bad "--deleted did not save only the deleted letter"; find "$W/del-x" -type f; }

# The folder form takes --deleted too, and ends its log with the account.
"$CLI" recover "$W/deep.img" --deleted "$W/del-folder" >"$W/delf.log" 2>&1 || bad "--deleted to a folder failed"
[ "$(find "$W/del-folder" -type f | wc -l)" -eq 1 ] && [ -n "$(find "$W/del-folder" -name 'Old letter.txt')" ] ||
  { bad "--deleted to a folder did not save only the deleted letter"; find "$W/del-folder" -type f; }
grep -qx 'Saved: 1' "$W/delf.log" || bad "the folder form has no account"

# ---- FTP.
ftp_server "$W/ftp" tester 's3cret pass'
DAVENSIL_FTP_PASSWORD='s3cret pass' "$CLI" recover "$W/deep.img" --ftp "ftp://tester@127.0.0.1:$PORT/backup/deep" \
  >"$W/ftp.log" 2>"$W/ftp.err"
rc=$?
[ "$rc" -eq 0 ] || { bad "FTP upload of the deep tree ended with $rc"; tail -n 20 "$W/ftp.log"; cat "$W/ftp.err"; }
# On the server the long names keep their whole length.
short1=$first short2=$second
same_tree "$W/a/src" "$W/ftp/backup/deep" 0
tail -n 5 "$W/ftp.log" | tr '\n' '|' | grep -q "^Saved: 20|Saved incomplete: 0|Skipped: 0|Failed: 0|Saved to: ftp://tester@127.0.0.1:$PORT/backup/deep|$" ||
  { bad "the FTP log does not end with the account"; tail -n 6 "$W/ftp.log"; }
grep -q 's3cret' "$W/ftp.log" "$W/ftp.err" && bad "the password was printed"

# A wrong password: nothing is sent, every file is failed, status 1.
DAVENSIL_FTP_PASSWORD=wrong "$CLI" recover "$W/deep.img" --ftp "ftp://tester@127.0.0.1:$PORT/other" >"$W/wrong.log" 2>"$W/wrong.err"
[ $? -eq 1 ] && grep -qx 'Failed: 20' "$W/wrong.log" || { bad "a refused login is not a failure of every file"; tail -n 8 "$W/wrong.log"; }

# ---- An image cut short inside its first file: the data of the files in /docs lie before
# that of "Big picture.bin", the first file of the root folder and so the first file uploaded.
img="$W/cut-src.img"
mkfs.fat -F 32 -C "$img" 40960 >/dev/null
mkdir -p "$W/c/My documents"
mmd -i "$img" "::/My documents"
for i in 1 2 3; do
  head -c $((i * 70000)) /dev/urandom >"$W/c/My documents/part $i.bin"
  mcopy -i "$img" "$W/c/My documents/part $i.bin" "::/My documents/part $i.bin"
done
head -c 600000 /dev/urandom >"$W/c/Big picture.bin"
mcopy -i "$img" "$W/c/Big picture.bin" "::/Big picture.bin"
at=$(/usr/bin/python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); print(d.find(open(sys.argv[2], "rb").read(4096)))' "$img" "$W/c/Big picture.bin")
[ "${at:--1}" -gt 0 ] || { echo "FAIL: Big picture.bin not found in the image"; exit 1; }
head -c $((at + 200000)) "$img" >"$W/cut.img"
DAVENSIL_FTP_PASSWORD='s3cret pass' "$CLI" recover "$W/cut.img" --ftp "ftp://tester@127.0.0.1:$PORT/cut" >"$W/cut.log" 2>"$W/cut.err"
rc=$?
[ "$rc" -eq 1 ] || bad "an upload with a file cut short ended with $rc, not 1"
got="$W/ftp/cut/Big picture.bin"
size=$(stat -c %s "$got" 2>/dev/null || echo -1)
if [ "$size" -gt 0 ] && [ "$size" -lt 600000 ]; then
  cmp -s "$got" <(head -c "$size" "$W/c/Big picture.bin") || bad "the short file is not the bytes that exist"
else
  bad "Big picture.bin arrived with $size bytes"
fi
for i in 1 2 3; do
  cmp -s "$W/c/My documents/part $i.bin" "$W/ftp/cut/My documents/part $i.bin" || bad "part $i.bin did not arrive whole"
done
grep -q "could not be read whole" "$W/cut.log" || bad "the short file is not said"
tail -n 6 "$W/cut.log" | tr '\n' '|' | grep -q "^Saved: 3|Saved incomplete: 1|Skipped: 0|Failed: 0|Saved to: ftp://tester@127.0.0.1:$PORT/cut|Incomplete: /cut/Big picture.bin|$" ||
  { bad "the log of the cut upload does not end with the account"; tail -n 8 "$W/cut.log"; }

# ---- A sector inside "Big picture.bin" cannot be read (injected at the platform's reads): in
# an ISO image the file keeps its size (the image is laid out before its data is read), its
# first bytes are those read before the failed sector and the rest is zeros; the log says so
# with the bytes kept and names the sector, and the driver ends with status 1.
badsector=$((at / 512 + 300))
DAVENSIL_READ_FAULTS="cut-src.img=$badsector" "$BUILD/bench/davensil_cli_faults" recover "$img" --iso "$W/bad.iso" >"$W/bad.log" 2>"$W/bad.err"
rc=$?
[ "$rc" -eq 1 ] || bad "an ISO with an unreadable sector ended with $rc, not 1"
kept=$(sed -n 's/.*"Big picture.bin" could not be read whole: in the image it holds the \([0-9]*\) bytes read before the failed read, then zeros up to its size of 600000 bytes$/\1/p' "$W/bad.log")
if [ -z "$kept" ]; then
  bad "what the image holds of the unreadable file is not said"; cat "$W/bad.log"
else
  [ "$kept" -gt 0 ] && [ "$kept" -le $((300 * 512)) ] || bad "$kept bytes said to be kept before sector 300 of the file"
  grep -F '"Big picture.bin" could not be read: ' "$W/bad.log" | grep -q "sector.* $badsector\|sectors $badsector" ||
    { bad "the failed sector $badsector is not named"; grep -F 'could not be read' "$W/bad.log"; }
  extract "$W/bad.iso" "$W/bad-x" || bad "osirrox could not read the image with an unreadable file"
  got="$W/bad-x/Big picture.bin"
  [ "$(stat -c %s "$got" 2>/dev/null)" = 600000 ] || bad "the unreadable file does not keep its size in the image"
  cmp -s <(head -c "$kept" "$got") <(head -c "$kept" "$W/c/Big picture.bin") || bad "the bytes read before the failure differ"
  cmp -s <(tail -c +$((kept + 1)) "$got") <(head -c $((600000 - kept)) /dev/zero) || bad "the rest of the unreadable file is not zeros"
  for i in 1 2 3; do
    cmp -s "$W/c/My documents/part $i.bin" "$W/bad-x/My documents/part $i.bin" || bad "part $i.bin is not whole in the image"
  done
  grep -qxE '(warning: )?Incomplete: Big picture.bin' "$W/bad.log" || bad "the unreadable file is not named incomplete"
fi

cli_end
