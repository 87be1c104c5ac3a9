#!/usr/bin/env bash
# SIGINT, SIGTERM and SIGHUP during davensil_cli recover stop the saving as Stop does: the file
# in hand is removed with whatever claimed its name, the files saved before stay whole, the
# account is printed and the status is 4; a later run then saves every file under its own
# name, with nothing to number around. The signal comes at a known point: the image is read
# through a FUSE folder (tests/fixtures/no_replace_fuse.c) that holds one read, the one in the
# middle of the first file (early) or of the fourth (late), until the signal has been sent.
# Destinations: a folder on the machine's own file system, a folder that refuses the no-replace
# rename, second links and unnamed files (as FAT and exFAT drivers in user space do), exFAT
# through exfat-fuse and NTFS through ntfs-3g where they can be mounted, an ISO image and an
# FTP server. And the step between claiming a name and renaming the written file over it
# (FAT-like folder): a signal there still gives the file its name whole, and the run stops.
set -uo pipefail
. "$(dirname "$0")/cli_common.sh"
cli_setup "${1:-}" davensil_cli mkfs.fat mcopy gcc pkg-config fusermount3 mountpoint osirrox python3-pyftpdlib
MOUNTS=()
LOOP=""
trap 'for m in "${MOUNTS[@]}"; do mountpoint -q "$m" && { fusermount3 -u "$m" 2>/dev/null || fusermount -u "$m" 2>/dev/null || umount "$m"; }; done
      [ -n "$LOOP" ] && losetup -d "$LOOP"; [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null; rm -rf "$W"' EXIT
pkg-config --exists fuse3 && [ -r /dev/fuse ] && [ -w /dev/fuse ] || { echo "SKIP: FUSE is not usable here"; exit 77; }
# shellcheck disable=SC2046  # the compiler's flags are separate words
gcc -O1 -w -o "$W/nrfs" "$SRCDIR/tests/fixtures/no_replace_fuse.c" $(pkg-config --cflags --libs fuse3) ||
  { echo "FAIL: cannot build the FUSE file system"; exit 1; }

# ---- Six files of 768 KiB, a.bin to f.bin, in this order in the root of a FAT16 image.
mkdir -p "$W/back" "$W/mnt" "$W/src"
img="$W/back/src.img"
fat_image "$img" 16M 16 SRC
names=(a b c d e f)
for n in "${names[@]}"; do head -c 786432 /dev/urandom >"$W/src/$n.bin"; done
files=()
for n in "${names[@]}"; do files+=("$W/src/$n.bin"); done
mcopy -i "$img" "${files[@]}" "::/" || { echo "FAIL: mcopy"; exit 1; }
# The byte in the middle of a file, in the image.
middle() {
  /usr/bin/python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); s=open(sys.argv[2],"rb").read(64); print(d.find(s)+393216)' \
    "$img" "$W/src/$1.bin"
}
declare -A AT=([early]=$(middle a) [late]=$(middle d))
declare -A STOPPED=([early]=a [late]=d)

# ---- The destinations.
ftp_server "$W/ftp" tester pw
export DAVENSIL_FTP_PASSWORD=pw
kinds=(native fatlike iso ftp)
# mount_image KIND MAKE MOUNT...: an image of KIND made by MAKE and mounted at $W/KIND.
mount_image() {
  local kind=$1 make=$2 mount=$3
  command -v "$make" >/dev/null && command -v "$mount" >/dev/null || { echo "note: no $kind folder here ($make, $mount)"; return; }
  truncate -s 32M "$W/$kind.img"
  "$make" "$W/$kind.img" >/dev/null 2>&1 || { echo "note: $make failed: no $kind folder"; return; }
  mkdir -p "$W/$kind"
  "$mount" "$W/$kind.img" "$W/$kind" >/dev/null 2>&1 || { echo "note: $kind cannot be mounted here"; return; }
  MOUNTS+=("$W/$kind")
  kinds+=("$kind")
}
mkntfs_quick() { mkntfs -F -Q -q "$1"; }
if command -v mkntfs >/dev/null; then mount_image ntfs mkntfs_quick ntfs-3g; else echo "note: no ntfs folder here (mkntfs)"; fi
# exFAT through FUSE needs a block device when the test runs as root: a loop device of its own.
exfat_loop() {
  [ "$(id -u)" -eq 0 ] && command -v losetup >/dev/null || { mount.exfat-fuse "$@"; return; }
  LOOP=$(losetup -f --show "$1") || return 1
  mount.exfat-fuse "$LOOP" "$2"
}
if command -v mount.exfat-fuse >/dev/null; then mount_image exfat mkfs.exfat exfat_loop; else echo "note: no exfat folder here (exfat-fuse)"; fi

# dest KIND: where recover saves for KIND; found KIND: the folder holding the saved files.
dest() {
  case $1 in
    native) echo "$W/out" ;;
    fatlike) echo "$W/mnt/out" ;;
    iso) echo "--iso $W/iso/out.iso" ;;
    ftp) echo "--ftp ftp://tester@127.0.0.1:$PORT/out" ;;
    *) echo "$W/$1/out" ;;
  esac
}
found() {
  case $1 in
    native) echo "$W/out/src.img" ;;
    fatlike) echo "$W/back/out/src.img" ;;
    iso) echo "$W/iso/x" ;;
    ftp) echo "$W/ftp/out" ;;
    *) echo "$W/$1/out/src.img" ;;
  esac
}
# clean KIND: an empty destination.
clean() {
  rm -rf "$W/out" "$W/back/out" "$W/iso" "$W/ftp/out" "$W/$1/out"
  mkdir -p "$W/iso"
}
# leftovers KIND: empty files, and temporary files, in the destination.
leftovers() {
  local where
  where=$(found "$1")
  [ "$1" = iso ] && where="$W/iso"
  [ -d "$where" ] || return 0
  find "$where" \( -type f -empty -o -name '.davensil-*' -o -name '.out.iso.*' \) -printf '%P\n'
}

# run_stopped LABEL KIND SIG [FUSE options...]: recover into KIND through the FUSE folder with
# the options given, SIG sent once the gate holds a request; sets rc.
run_stopped() {
  local label=$1 kind=$2 sig=$3 pid
  shift 3
  rm -rf "$W/gate" && mkdir "$W/gate"
  "$W/nrfs" --gate "$W/gate" "$@" "$W/back" "$W/mnt" 2>"$W/fuse.log" || { bad "$label: cannot mount"; return 1; }
  MOUNTS+=("$W/mnt")
  # A job started in the background has SIGINT ignored, which the tool keeps ignored (as it
  # keeps SIGHUP under nohup): the job is given the signals' own actions.
  # shellcheck disable=SC2046  # the destination's arguments are separate words
  env --default-signal=INT,TERM,HUP "$CLI" recover "$W/mnt/src.img" $(dest "$kind") >"$W/run.log" 2>"$W/run.err" </dev/null &
  pid=$!
  local _
  for _ in $(seq 1200); do
    [ -e "$W/gate/held" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -e "$W/gate/held" ]; then
    kill -"$sig" "$pid"
  else
    bad "$label: the held request never came"
  fi
  touch "$W/gate/release"
  wait "$pid"
  rc=$?
  fusermount3 -u "$W/mnt"
  return 0
}

# whole NAMES...: each file saved under its own name in the found folder, byte-identical.
whole() {
  local n at
  at=$(found "$kind")
  for n in "$@"; do cmp -s "$W/src/$n.bin" "$at/$n.bin" || bad "$label: $n.bin is not saved whole"; done
}

# later_run: recover again, nothing held: every file arrives, the stopped one under its own
# name (no numbered copy of it), nothing empty, no temporaries.
later_run() {
  local stopped=$1
  rm -rf "$W/gate" && mkdir "$W/gate"
  "$W/nrfs" "$W/back" "$W/mnt" 2>"$W/fuse.log" || { bad "$label: cannot mount"; return; }
  # shellcheck disable=SC2046
  "$CLI" recover "$W/mnt/src.img" $(dest "$kind") >"$W/later.log" 2>"$W/later.err" </dev/null
  local r=$?
  fusermount3 -u "$W/mnt"
  [ "$r" -eq 0 ] || { bad "$label: the later run ended with $r"; tail -n 8 "$W/later.log" "$W/later.err"; }
  if [ "$kind" = iso ]; then
    osirrox -indev "$W/iso/out.iso" -extract / "$W/iso/x" >/dev/null 2>&1 || bad "$label: the later image cannot be read"
  fi
  whole "${names[@]}"
  ls "$(found "$kind")" 2>/dev/null | grep -q "^$stopped (" && bad "$label: the later run numbered around $stopped.bin"
  [ -z "$(leftovers "$kind")" ] || bad "$label: the later run left $(leftovers "$kind" | head -n 3 | tr '\n' ' ')"
}

echo "destinations: ${kinds[*]}"
for kind in "${kinds[@]}"; do
  for when in early late; do
    for sig in INT TERM HUP; do
      label="$kind, SIG$sig $when"
      clean "$kind"
      stopped=${STOPPED[$when]}
      run_stopped "$label" "$kind" "$sig" --hold-read "${AT[$when]}"
      [ "$rc" -eq 4 ] || { bad "$label: ended with $rc, not 4"; tail -n 5 "$W/run.log" "$W/run.err"; }
      grep -qx "davensil_cli: the saving was stopped by $sig" "$W/run.err" || bad "$label: the stop is not said"
      left=$(leftovers "$kind")
      [ -z "$left" ] || bad "$label: left $(head -n 3 <<<"$left" | tr '\n' ' ')"
      # The files before the stopped one are saved whole; the stopped one and those after it
      # are not there at all.
      saved=()
      [ "$when" = late ] && saved=(a b c)
      case $kind in
        iso)
          [ ! -e "$W/iso/out.iso" ] || bad "$label: the stopped image stands under its name"
          grep -qx 'warning: Cancelled!' "$W/run.log" && grep -qx 'Skipped: 6' "$W/run.log" ||
            { bad "$label: the account does not say the stop"; tail -n 8 "$W/run.log"; } ;;
        ftp)
          whole "${saved[@]}"
          grep -qx 'error: Stopped by the user.' "$W/run.log" && grep -qx "Saved: ${#saved[@]}" "$W/run.log" &&
            grep -qx "Skipped: $((6 - ${#saved[@]}))" "$W/run.log" && grep -qx "Failed: 0" "$W/run.log" ||
            { bad "$label: the account does not say the stop"; tail -n 8 "$W/run.log"; } ;;
        *)
          whole "${saved[@]}"
          grep -qx "${#saved[@]} saved, 0 incomplete, $((6 - ${#saved[@]})) skipped, 0 failed" "$W/run.err" &&
            grep -qx 'Stopped by the user.' "$W/run.log" ||
            { bad "$label: the account does not say the stop"; tail -n 8 "$W/run.log" "$W/run.err"; } ;;
      esac
      if [ "$kind" != iso ]; then
        for n in "${names[@]}"; do
          [[ " ${saved[*]} " == *" $n "* ]] && continue
          [ ! -e "$(found "$kind")/$n.bin" ] || bad "$label: $n.bin stands under its name"
        done
      fi
      later_run "$stopped"
    done
  done
done

# ---- The step between the claim of a name and the rename over it, in the FAT-like folder:
# the signal comes while d.bin's claim is being made; d.bin is then named whole, and the run
# stops after it.
kind=fatlike
for sig in INT TERM HUP; do
  label="fatlike, SIG$sig while d.bin's name is claimed"
  clean "$kind"
  run_stopped "$label" "$kind" "$sig" --hold-create d.bin
  [ "$rc" -eq 4 ] || { bad "$label: ended with $rc, not 4"; tail -n 5 "$W/run.err"; }
  [ -z "$(leftovers "$kind")" ] || bad "$label: left $(leftovers "$kind" | head -n 3 | tr '\n' ' ')"
  whole a b c d
  grep -qx "4 saved, 0 incomplete, 2 skipped, 0 failed" "$W/run.err" || { bad "$label: not 4 saved and 2 skipped"; tail -n 3 "$W/run.err"; }
  later_run e
done

cli_end
