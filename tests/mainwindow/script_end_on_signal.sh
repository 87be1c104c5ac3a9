#!/usr/bin/env bash
# The program ends cleanly on SIGTERM, SIGINT and SIGHUP, offscreen: started with a disk
# image, handed a second one by a second start written as two arguments (dsk_file PATH),
# it ends with status 0, its settings file written and its single-instance channel gone.
# "dsk_file" without a path says how to write the command and ends with status 2.
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
[ -x "$BUILD/tests/davensil_fixture_devices" ] || { echo "davensil_fixture_devices was not built"; exit 1; }
WORK=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
chmod 700 "$WORK"
mkdir -m 700 "$WORK/run" "$WORK/app" "$WORK/devices"
: > "$WORK/devices/devices.ini"
ln -s "$(cd "$(dirname "$0")/../.." && pwd)/Language" "$WORK/app/Language"
export XDG_RUNTIME_DIR="$WORK/run" XDG_CONFIG_HOME="$WORK/config" DAVENSIL_APP_DIR="$WORK/app"
export DAVENSIL_DEVICE_ROOT="$WORK/devices" QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
truncate -s 1M "$WORK/first.img" "$WORK/second.img"
SOCKET="$XDG_RUNTIME_DIR/Tolvar Davensil 3.9 FileCommand"
SETTINGS="$XDG_CONFIG_HOME/Tolvar Davensil 3.9/Settings.ini"

set +e
"$BUILD/tests/davensil_fixture_devices" dsk_file 2>"$WORK/usage.txt"
status=$?
set -e
[ "$status" = 2 ] || { echo "dsk_file without a path ended with $status"; exit 1; }
grep -q 'dsk_file PATH' "$WORK/usage.txt" || { echo "no usage line: $(cat "$WORK/usage.txt")"; exit 1; }

# catches SIG: whether the program has a handler of its own for SIG.
catches() {
  local mask
  mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$pid/status" 2>/dev/null) && [ -n "$mask" ] || return 1
  (( (16#${mask: -8} >> ($(kill -l "$1") - 1)) & 1 ))
}
# reads IMAGE: whether the program holds IMAGE open, as it does the image it mounted last.
reads() {
  local fd
  for fd in "/proc/$pid/fd"/*; do [ "$fd" -ef "$1" ] && return 0; done
  return 1
}
# wait_for COMMAND...: waits until COMMAND succeeds while the program runs (a minute at the
# most); whether it did.
wait_for() {
  local _
  for _ in $(seq 600); do "$@" && return 0; kill -0 "$pid" 2>/dev/null || return 1; sleep 0.1; done
  return 1
}

for sig in TERM INT HUP; do
  rm -f "$SETTINGS"
  "$BUILD/tests/davensil_fixture_devices" "dsk_file $WORK/first.img" >"$WORK/out.txt" 2>&1 & pid=$!
  for _ in $(seq 150); do [ -S "$SOCKET" ] && break; sleep 0.2; done
  [ -S "$SOCKET" ] || { echo "SIG$sig: the program did not open its channel"; cat "$WORK/out.txt"; exit 1; }
  wait_for catches "$sig" || { echo "SIG$sig: the program does not take the signal"; cat "$WORK/out.txt"; exit 1; }
  wait_for reads "$WORK/first.img" || { echo "SIG$sig: the program did not mount first.img"; cat "$WORK/out.txt"; exit 1; }
  # A second start hands its command over and ends at once.
  timeout 30 "$BUILD/tests/davensil_fixture_devices" dsk_file "$WORK/second.img" || { echo "SIG$sig: the second start failed"; exit 1; }
  wait_for reads "$WORK/second.img" || { echo "SIG$sig: the program did not mount second.img"; cat "$WORK/out.txt"; exit 1; }
  kill -"$sig" "$pid"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$pid" 2>/dev/null; then echo "SIG$sig: the program did not end"; exit 1; fi
  set +e
  wait "$pid"
  status=$?
  set -e
  pid=
  [ "$status" = 0 ] || { echo "SIG$sig: ended with status $status"; cat "$WORK/out.txt"; exit 1; }
  [ -s "$SETTINGS" ] || { echo "SIG$sig: the settings were not saved"; exit 1; }
  [ ! -e "$SOCKET" ] || { echo "SIG$sig: the channel was left behind"; exit 1; }
  echo "SIG$sig: ended cleanly, settings saved"
done
