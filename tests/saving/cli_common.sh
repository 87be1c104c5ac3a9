# shellcheck shell=bash
# What the script tests of davensil_cli in this folder share; a test sources it and calls
# cli_setup first:
#   . "$(dirname "$0")/cli_common.sh"
#   cli_setup "${1:-}" PROGRAM TOOL...
# Ends the test (FAIL, status 1) when the build folder has no bench/PROGRAM, or (SKIP, status
# 77) when a TOOL is not installed; the tool python3-pyftpdlib is Python's FTP server module.
# Sets BUILD, SRCDIR, CLI (the program), the work folder W (removed at the end, with the FTP
# server whose process SERVER names), fail=0, and the C.UTF-8 locale, UTC and mtools' settings.

# bad TEXT...: says that a case failed; the test goes on, and ends failed (cli_end).
bad() {
  echo "FAIL: $*"
  fail=1
}

cli_setup() {
  BUILD=${1:?build folder}
  SRCDIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  CLI="$BUILD/bench/$2"
  shift 2
  [ -x "$CLI" ] || { echo "FAIL: $CLI was not built"; exit 1; }
  local t
  for t in "$@"; do
    case $t in
      python3-pyftpdlib) /usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null ;;
      *) command -v "$t" >/dev/null ;;
    esac || { echo "SKIP: $t missing"; exit 77; }
  done
  export LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC MTOOLS_SKIP_CHECK=1
  W=$(mktemp -d)
  SERVER=""
  trap '[ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null; rm -rf "$W"' EXIT
  fail=0
}

# fat_image IMAGE SIZE BITS LABEL: a new empty FAT file system of BITS bits (12, 16, 32) that
# fills a new image file of SIZE (truncate's sizes: 16M).
fat_image() {
  truncate -s "$2" "$1"
  mkfs.fat -F "$3" -n "$4" "$1" >/dev/null || { echo "FAIL: mkfs.fat"; exit 1; }
}

# ftp_server FOLDER USER PASSWORD: starts the test FTP server on 127.0.0.1 serving FOLDER (made
# here) to USER; sets SERVER (its process, ended with the test) and PORT once it listens.
ftp_server() {
  mkdir -p "$1"
  /usr/bin/python3 "$SRCDIR/tests/fixtures/ftp_test_server.py" "$1" "$2" "$3" >"$W/server.out" 2>&1 &
  SERVER=$!
  local _
  for _ in $(seq 300); do
    grep -q '^PORT' "$W/server.out" && break
    kill -0 "$SERVER" 2>/dev/null || break
    sleep 0.1
  done
  PORT=$(awk '/^PORT/{print $2}' "$W/server.out")
  [ -n "$PORT" ] || { echo "FAIL: the FTP server did not start"; cat "$W/server.out"; exit 1; }
}

# cli_end: ends the test, passed when no case failed.
cli_end() {
  [ "$fail" -eq 0 ] && echo "PASS"
  exit "$fail"
}
