#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# zolctl_two_programs_test.sh ZOLCTL: several zolctl programs on one simulated
# camera that keeps its state in a folder. The camera is one program's at a
# time: the others wait their turn or say that it is in use, and no value set
# by one is lost to another.
set -uo pipefail
zolctl="$1"
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
export ZOL_DEVICE="sim:state=$work/state"
source "$(dirname "$0")/zolctl_test_lib.sh"

# One loop of set-then-get on its own parameter; a line per round:
# "ok", "busy" (a run said the camera was in use and exited 1) or what went wrong.
loop() {
  local name="$1" base="$2" rounds="$3" log="$4" i v got rc
  for ((i = 0; i < rounds; i++)); do
    v=$((base + i))
    "$zolctl" set "$name" "$v" >/dev/null 2>"$log.err"; rc=$?
    if [ $rc -ne 0 ]; then
      if [ $rc -eq 1 ] && grep -q "camera in use by another program" "$log.err"; then echo busy; else
        echo "set $name $v: exit $rc: $(cat "$log.err")"; fi
      continue
    fi
    got="$("$zolctl" get "$name" 2>"$log.err")"; rc=$?
    if [ $rc -ne 0 ]; then
      if [ $rc -eq 1 ] && grep -q "camera in use by another program" "$log.err"; then echo busy; else
        echo "get $name: exit $rc: $(cat "$log.err")"; fi
    elif [ "$got" = "$v" ]; then echo ok; else echo "get $name after set $v: read $got"; fi
  done >"$log"
}

rounds=12
loop "Black Level" 10 $rounds "$work/a" &
loop "AGC/ALC Target" 100 $rounds "$work/b" &
loop "Target Hysteresis A1" 200 $rounds "$work/c" &
wait
for l in a b c; do
  bad="$(grep -v -e '^ok$' -e '^busy$' "$work/$l")"
  [ -z "$bad" ] || fail "loop $l: $bad"
  grep -q '^ok$' "$work/$l" || fail "loop $l never got the camera: $(cat "$work/$l")"
done
# Every loop's last value survived the others.
run 0 get "Black Level"; b="$out"
run 0 get "AGC/ALC Target"; t="$out"
run 0 get "Target Hysteresis A1"; h="$out"
grep -q '^ok$' <(tail -n 1 "$work/a") && { [ "$b" = $((10 + rounds - 1)) ] || fail "Black Level lost: $b"; }
grep -q '^ok$' <(tail -n 1 "$work/b") && { [ "$t" = $((100 + rounds - 1)) ] || fail "AGC/ALC Target lost: $t"; }
grep -q '^ok$' <(tail -n 1 "$work/c") && { [ "$h" = $((200 + rounds - 1)) ] || fail "Hysteresis lost: $h"; }

# A program holding the camera longer than zolctl waits: the other one says
# who has it and exits 1, having sent nothing.
"$zolctl" record "$work/hold.avi" --seconds 6 >/dev/null 2>&1 &
holder=$!
for _ in $(seq 100); do [ -s "$work/state/camera.lock" ] && break; sleep 0.05; done
run 1 set "Black Level" 99
grep -q "camera in use by another program (process $holder)" <<<"$err" ||
  fail "the busy camera was not named with its holder $holder: $err"
[ ! -s "$trace" ] || fail "a program that found the camera busy sent: $(cat "$trace")"
wait $holder
run 0 get "Black Level"
[ "$out" = "$b" ] || fail "the refused set changed the camera: $out (was $b)"

# A program that waits while the holder ends gets the camera with the
# holder's values.
"$zolctl" set "Black Level" 61 >/dev/null 2>&1 &
first=$!
sleep 0.2
run 0 get "Black Level"
wait $first || fail "the first set failed"
run 0 get "Black Level"; [ "$out" = 61 ] || fail "the first program's value is lost: $out"

exit $failed
