#!/bin/sh
# Two copies of the program on one program directory. The first starts
# unattended and stays until told to go; a second start beside it must say
# that the collection is in use and end with status 1 before making
# anything, while the first keeps running, then ends well. Once the first
# has gone, the directory can be started again.
# Usage: second_copy_test.sh PROGRAM WORK
set -u
program=$1
work=$2
rm -rf "$work"
mkdir -p "$work/home" "$work/config" "$work/runtime" "$work/tmp1" "$work/tmp2" "$work/tmp3"
chmod 700 "$work/runtime"
export PANELVAULT_HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
  QT_QPA_PLATFORM=offscreen PANELVAULT_QUIT_AFTER_START=1

fail() {
  echo "FAILED: $*"
  for log in "$work"/*.log; do echo "--- $log"; cat "$log"; done
  [ -n "${first:-}" ] && kill "$first" 2>/dev/null
  exit 1
}

PANELVAULT_STAY_UNTIL="$work/stop" TMPDIR="$work/tmp1" "$program" >"$work/first.log" 2>&1 &
first=$!
# The first says when it has started and waits.
waited=0
until grep -q "Panelvault: waiting for" "$work/first.log"; do
  kill -0 "$first" 2>/dev/null || fail "the first copy ended while starting"
  [ "$waited" -ge 1200 ] && fail "the first copy did not start"
  sleep 0.1
  waited=$((waited + 1))
done
before=$(cd "$work/home" && ls -lR --time-style=full-iso .)

TMPDIR="$work/tmp2" "$program" >"$work/second.log" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "the second copy ended with $status, not 1"
[ "$(grep '^Panelvault:' "$work/second.log")" = "Panelvault: Panelvault is already running on this collection." ] ||
  fail "the second copy did not say only that the collection is in use"
[ -z "$(ls -A "$work/tmp2")" ] || fail "the second copy made its private directory"
kill -0 "$first" 2>/dev/null || fail "the first copy did not survive the second"
[ "$(cd "$work/home" && ls -lR --time-style=full-iso .)" = "$before" ] ||
  fail "the second copy changed the program directory"

touch "$work/stop"
wait "$first"
status=$?
first=
[ "$status" -eq 0 ] || fail "the first copy ended with $status"

TMPDIR="$work/tmp3" "$program" >"$work/third.log" 2>&1 || fail "a start after the first copy ended failed"
echo "passed"
