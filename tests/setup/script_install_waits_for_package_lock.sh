#!/usr/bin/env bash
# Set-up (scripts/install-deps.sh, which ./test.sh and ./run.sh run first) waits while another
# program holds the package lock, says so on the terminal and goes on once the lock is free;
# it gives up after its bound, and fails at once on any other failure of apt-get. apt-get,
# sudo and dpkg-query are fakes here: the fake apt-get refuses, with apt's own words, while
# the test holds a lock file of its own.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/processes.sh"
INSTALL="$HERE/../../scripts/install-deps.sh"
W=$(mktemp -d)
holder=""
release_lock() {
  touch "$W/release"
  if [ -n "$holder" ]; then ended_within "$holder" 100 || kill "$holder" 2>/dev/null; fi
  holder=""
  rm -f "$W/release" "$W/held"
}
trap 'release_lock; rm -rf "$W"' EXIT
mkdir -p "$W/bin"
cat >"$W/bin/apt-get" <<'FAKE'
#!/bin/sh
echo "apt-get $*" >>"$FAKE_LOG"
if ! flock -n "$FAKE_LOCK" true; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)" >&2
  echo "N: Be aware that removing the lock file is not a solution and may break your system." >&2
  echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
  exit 100
fi
case "$1" in
  "${FAKE_FAILS:-none}") echo "E: Unable to locate package no-such-package" >&2; exit 100 ;;
esac
exit 0
FAKE
# Every package is missing; sudo runs the command as it is.
printf '#!/bin/sh\nexit 0\n' >"$W/bin/dpkg-query"
printf '#!/bin/sh\nexec "$@"\n' >"$W/bin/sudo"
chmod +x "$W/bin/"*
export PATH="$W/bin:$PATH" FAKE_LOG="$W/apt.log" FAKE_LOCK="$W/lock"
touch "$W/lock"

passed=0 failed=0
fail() { echo "FAIL: $*"; echo "--- terminal:"; cat "$W/out" 2>/dev/null; echo "--- apt-get calls:"; cat "$W/apt.log" 2>/dev/null; failed=$((failed + 1)); }

# hold_lock: another program takes the lock and keeps it until release_lock.
hold_lock() {
  flock "$W/lock" sh -c 'touch "$0/held"; while [ ! -e "$0/release" ]; do sleep 0.05; done' "$W" &
  holder=$!
  for _ in $(seq 600); do [ -e "$W/held" ] && return 0; sleep 0.05; done
  echo "FAIL: the lock holder did not start"; exit 1
}

# start_install: the set-up in the background, its terminal in $W/out.
start_install() {
  : >"$W/apt.log"
  "$INSTALL" >"$W/out" 2>&1 &
  install=$!
}

# waits_until TEXT: the terminal says TEXT (within a minute).
waits_until() {
  for _ in $(seq 1200); do grep -qF -- "$1" "$W/out" && return 0; kill -0 "$install" 2>/dev/null || break; sleep 0.05; done
  grep -qF -- "$1" "$W/out"
}

count() { grep -c -- "$1" "$W/apt.log"; }

# 1. The lock is held when the set-up starts and freed while it waits: it says it waits, then
#    updates and installs every missing package, and ends well.
hold_lock
DAVENSIL_PACKAGE_LOCK_POLL=0.1 start_install
if ! waits_until "waiting for it to end, 600 seconds at the most"; then
  fail "held lock: the set-up did not say it waits"
else
  # The holder is named on the line after the wait is said: waited for as the wait is.
  waits_until "held by process 4242 (unattended-upgr)" || fail "held lock: the holder is not named"
  release_lock
  if ! ended_within "$install" 600; then
    fail "freed lock: the set-up did not go on"; kill "$install"
  elif [ "$ended_status" -ne 0 ]; then
    fail "freed lock: the set-up ended with $ended_status"
  elif [ "$(count '^apt-get update')" -lt 2 ] || [ "$(count '^apt-get install .*qt6-base-dev')" -ne 1 ]; then
    fail "freed lock: not asked again, or the packages not installed once"
  elif ! grep -qF "The package lock was free again" "$W/out" || grep -qF "still held" "$W/out"; then
    fail "freed lock: the terminal does not say it went on"
  else
    passed=$((passed + 1))
  fi
fi
release_lock

# 2. The lock stays held past the bound: the set-up gives up with apt's words and its own,
#    never installs, and fails.
hold_lock
DAVENSIL_PACKAGE_LOCK_WAIT=1 DAVENSIL_PACKAGE_LOCK_POLL=0.1 start_install
if ! ended_within "$install" 600; then
  fail "lock held for good: the set-up did not give up"; kill "$install"
elif [ "$ended_status" -eq 0 ] || [ "$(count '^apt-get install')" -ne 0 ]; then
  fail "lock held for good: ended with $ended_status, installed anyway"
elif ! grep -qF "The package lock is still held after 1 seconds: nothing was installed." "$W/out" ||
     ! grep -qF "Could not get lock /var/lib/dpkg/lock-frontend" "$W/out"; then
  fail "lock held for good: the terminal does not say why"
else
  passed=$((passed + 1))
fi
release_lock

# 3. Any other failure of apt-get ends the set-up at once, with apt's message, and no wait.
FAKE_FAILS=install DAVENSIL_PACKAGE_LOCK_POLL=0.1 start_install
if ! ended_within "$install" 600; then
  fail "other failure: the set-up did not end"; kill "$install"
elif [ "$ended_status" -eq 0 ] || [ "$(count '^apt-get install')" -ne 1 ]; then
  fail "other failure: ended with $ended_status after $(count '^apt-get install') installs"
elif ! grep -qF "Unable to locate package no-such-package" "$W/out" || grep -qF "waiting" "$W/out"; then
  fail "other failure: apt's message missing, or a wait said"
else
  passed=$((passed + 1))
fi

echo "passed $passed, failed $failed"
[ "$failed" -eq 0 ]
