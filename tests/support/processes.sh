# shellcheck shell=bash
# What the script tests that start a process and wait for it to end share; a test sources it:
#   . "$(dirname "$0")/../support/processes.sh"

# ended_within PID TENTHS: waits until PID, a child of this shell, ends, TENTHS tenths of a
# second at the most. True once it ended, with its exit status in ended_status; false while
# it still runs.
ended_within() {
  local _
  for _ in $(seq "$2"); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$1" 2>/dev/null && return 1
  wait "$1"
  # shellcheck disable=SC2034  # read by the test that sources this
  ended_status=$?
}
