#!/usr/bin/env bash
# The engine driver refuses what it does not know before doing any work: an unknown verb,
# a missing or an extra argument each print the usage and end with status 2; a known verb
# on a missing image ends with status 1 and says why; one whose reads all fail ends with 3.
set -uo pipefail
BUILD=${1:?build folder}
CLI="$BUILD/bench/davensil_cli"
[ -x "$CLI" ] || { echo "FAIL: $CLI was not built"; exit 1; }
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
passed=0 failed=0
# expect STATUS TEXT ARGS...: the driver ends with STATUS and its standard error holds TEXT.
expect() {
  local want=$1 text=$2; shift 2
  "$CLI" "$@" >"$W/out" 2>"$W/err"
  local rc=$?
  if [ "$rc" -eq "$want" ] && grep -qF -- "$text" "$W/err"; then
    passed=$((passed + 1))
  else
    echo "FAIL: davensil_cli $* ended with $rc (want $want), standard error:"; cat "$W/err"
    failed=$((failed + 1))
  fi
}
truncate -s 1M "$W/blank.img"
expect 2 "usage: davensil_cli analyse IMAGE"
expect 2 'unknown verb "analyze"' analyze "$W/blank.img"
expect 2 "usage: davensil_cli analyse IMAGE" frobnicate "$W/blank.img" "$W/out-dir"
expect 2 "usage:" analyse
expect 2 "usage:" analyse "$W/blank.img" extra
expect 2 "usage:" recover "$W/blank.img"
expect 2 "usage:" carve "$W/blank.img"
# recover's forms: a folder, --iso FILE, --ftp URL, each with --deleted; the usage names them.
expect 2 "davensil_cli recover IMAGE [--deleted] --iso FILE" recover "$W/blank.img" --iso
expect 2 "davensil_cli recover IMAGE [--deleted] --ftp ftp://USER@HOST:PORT/FOLDER" recover "$W/blank.img" --ftp
expect 2 "DAVENSIL_FTP_PASSWORD" recover "$W/blank.img" --iso "$W/x.iso" --ftp ftp://u@h:21/x
expect 2 'is not ftp://USER@HOST:PORT/FOLDER' recover "$W/blank.img" --ftp "http://h/x"
expect 2 "usage:" recover "$W/blank.img" --deleted --deleted "$W/out-dir"
expect 2 "usage:" recover "$W/blank.img" --iso "$W/x.iso" "$W/out-dir"
expect 2 "usage:" recover "$W/blank.img" --everything "$W/out-dir"
# The usage came before any work: nothing was written for the refused verbs.
[ ! -e "$W/out-dir" ] && [ ! -e "$W/x.iso" ] || { echo "FAIL: a refused verb wrote something"; failed=$((failed + 1)); }
expect 1 "no FAT or NTFS file system found" analyse "$W/blank.img"
expect 1 "no FAT or NTFS file system found" recover "$W/blank.img" --deleted --iso "$W/x.iso"
# The shipped tool takes no read faults from the environment: the image reads.
DAVENSIL_READ_FAULTS="blank.img=all" expect 1 "no FAT or NTFS file system found" analyse "$W/blank.img"
# An image whose every read fails (the test build of the tool fails them as the variable
# says): the failed read is the cause (status 3), named with its sector, and nothing says
# the image holds no file system.
[ -x "$BUILD/bench/davensil_cli_faults" ] || { echo "FAIL: davensil_cli_faults was not built"; exit 1; }
CLI="$BUILD/bench/davensil_cli_faults" DAVENSIL_READ_FAULTS="blank.img=all" expect 3 "unreadable: sector 0: " analyse "$W/blank.img"
if grep -q "no FAT or NTFS" "$W/err"; then
  echo "FAIL: an image that cannot be read is said to hold no file system:"; cat "$W/err"
  failed=$((failed + 1))
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
