#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
# One dpkg query for the whole list: when nothing is missing this takes a few milliseconds.
# While another program holds the package lock (a fresh desktop's automatic updates often do in
# its first minutes), apt-get is asked again every few seconds, for DAVENSIL_PACKAGE_LOCK_WAIT
# seconds at the most (600 unless set), and the terminal says so.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$here/debian-packages.txt" | sed 's/[[:space:]]*$//')
declare -A installed=()
while read -r name status; do
  [ "$status" = "installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for p in "${wanted[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
lock_wait=${DAVENSIL_PACKAGE_LOCK_WAIT:-600}
lock_poll=${DAVENSIL_PACKAGE_LOCK_POLL:-5}
[[ "$lock_wait" =~ ^[0-9]+$ ]] || lock_wait=600
[[ "$lock_poll" =~ ^[0-9]+([.][0-9]+)?$ ]] || lock_poll=5
told=""

# apt_get ARGS...: apt-get with ARGS (its messages in English, so that the lock is told apart
# from other failures); while it ends for want of the package lock it is run again, until
# the wait's bound. Its status otherwise.
apt_get() {
  local err rc start=$SECONDS
  err=$(mktemp)
  while :; do
    rc=0
    $SUDO env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>"$err" || rc=$?
    if [ "$rc" -eq 0 ] || ! grep -qE 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock' "$err"; then
      cat "$err" >&2
      rm -f "$err"
      return "$rc"
    fi
    if [ $((SECONDS - start)) -ge "$lock_wait" ]; then
      cat "$err" >&2
      rm -f "$err"
      echo "The package lock is still held after ${lock_wait} seconds: nothing was installed." \
        "Run this again once the other installation has ended (or set DAVENSIL_PACKAGE_LOCK_WAIT to wait longer)." >&2
      return "$rc"
    fi
    if [ -z "$told" ]; then
      echo "Another program holds the package lock (automatic updates often do in a new system's first minutes):" \
        "waiting for it to end, ${lock_wait} seconds at the most..."
      grep -m1 -oE 'held by process [0-9]+( \([^)]*\))?' "$err" | sed 's/^/  (/; s/$/)/' || true
      told=yes
    fi
    sleep "$lock_poll"
  done
}

apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
[ -z "$told" ] || echo "The package lock was free again: the packages are installed."
