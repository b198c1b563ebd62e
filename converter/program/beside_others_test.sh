#!/bin/sh
# Panelporter and the collection program's single-copy lock, as real
# processes. Beside a running Panelvault on the same program directory,
# Panelporter says the collection is in use, ends with status 1 and
# changes nothing. Two Panelporters started together on one old
# collection: one converts, the other is refused (or, coming later, finds
# nothing to convert); one archive, the records once.
# Usage: beside_others_test.sh PANELVAULT PANELPORTER TOOL WORK
set -u
collection=$1
converter=$2
tool=$3
work=$4
rm -rf "$work"
mkdir -p "$work/home/data" "$work/pair/data" "$work/config" "$work/runtime" "$work/tmp"
chmod 700 "$work/runtime"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" \
  QT_QPA_PLATFORM=offscreen PANELVAULT_QUIT_AFTER_START=1 PANELPORTER_UNATTENDED=1

fail() {
  echo "FAILED: $*"
  for log in "$work"/*.log; do echo "--- $log"; cat "$log"; done
  [ -n "${running:-}" ] && kill "$running" 2>/dev/null
  exit 1
}

PANELVAULT_HOME="$work/home" PANELVAULT_STAY_UNTIL="$work/stop" "$collection" >"$work/collection.log" 2>&1 &
running=$!
waited=0
until grep -q "Panelvault: waiting for" "$work/collection.log"; do
  kill -0 "$running" 2>/dev/null || fail "Panelvault ended while starting"
  [ "$waited" -ge 1200 ] && fail "Panelvault did not start"
  sleep 0.1
  waited=$((waited + 1))
done
"$tool" write "$work/home/data" || fail "the old collection was not written"
before=$(cd "$work/home" && ls -lR --time-style=full-iso .)
PANELVAULT_HOME="$work/home" "$converter" >"$work/beside.log" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "Panelporter beside Panelvault ended with $status, not 1"
grep -q "^Panelporter: Panelvault or another Panelporter is using this collection" "$work/beside.log" ||
  fail "Panelporter did not say that the collection is in use"
[ "$(cd "$work/home" && ls -lR --time-style=full-iso .)" = "$before" ] ||
  fail "Panelporter changed the program directory beside Panelvault"
touch "$work/stop"
wait "$running"
status=$?
running=
[ "$status" -eq 0 ] || fail "Panelvault ended with $status"

"$tool" write "$work/pair/data" || fail "the old collection was not written"
PANELVAULT_HOME="$work/pair" "$converter" >"$work/first.log" 2>&1 &
first=$!
PANELVAULT_HOME="$work/pair" "$converter" >"$work/second.log" 2>&1 &
second=$!
wait "$first"
wait "$second"
completed=$(cat "$work/first.log" "$work/second.log" | grep -c "Database upgrade completed successfully!")
[ "$completed" -eq 1 ] || fail "$completed runs converted, not 1"
other=$(cat "$work/first.log" "$work/second.log" |
  grep -c -e "is using this collection" -e "There aren't any old files to upgrade!")
[ "$other" -eq 1 ] || fail "the other run neither was refused nor found nothing to do"
[ "$(ls -A "$work/pair/backup")" = "OldData.bak" ] || fail "backup holds: $(ls -A "$work/pair/backup")"
counts=$("$tool" count "$work/pair/data")
[ "$counts" = "comic 3 books 2 trades 3" ] || fail "the converted tables hold: $counts"
echo "passed"
