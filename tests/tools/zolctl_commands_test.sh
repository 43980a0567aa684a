#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# zolctl_commands_test.sh ZOLCTL: the parameter, EEPROM, setting-file and frame
# commands on the simulated camera, which keeps its registers and EEPROMs in
# a state folder from one zolctl run to the next.
set -uo pipefail
zolctl="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ZOL_DEVICE="sim:state=$work/state"
source "$(dirname "$0")/zolctl_test_lib.sh"

# Control transfers the last run sent to the camera (OUT requests: bmRequestType 40).
sent() { if [ -e "$trace" ]; then grep -c '^CTRL 40 ' "$trace"; else echo 0; fi; }
expect_out() { [ "$out" = "$1" ] || fail "expected output '$1', got '$out'"; }

# A value set in one run is read back in the next; names in any case.
run 0 set "Black Level" 40
[ "$(sent)" -ge 1 ] || fail "set sent nothing (the trace is the proof that nothing is sent below)"
run 0 get "black level"; expect_out 40
# A list's value is shown as list shows it, the item with its number, and set
# takes that text back; a number and an item that disagree are refused.
run 0 set "Gamma" curve2
run 0 get GAMMA; expect_out "Curve2 (2)"
run 0 set "Gamma" 1
run 0 set "Gamma" "Curve2 (2)"
run 0 get GAMMA; expect_out "Curve2 (2)"
run 0 list
grep -q '^Gamma  *2  *Curve2 ' <<<"$out" || fail "list does not show Gamma as get does: $out"
run 0 set "Gain Control Mode" AGC     # item 1, the camera's mode 3
run 0 get "Gain Control Mode"; expect_out "AGC (1)"
run 0 set "Gain Control Mode" 0
run 0 set "Red Gain" -7
run 0 get "Red Gain"; expect_out -7
# A list item also by its short name, as GStreamer tools show it; an item
# that reads as a number is the item ("200" is "200%", not out of range).
run 0 set "Image Flip" h-flip
run 0 get "Image Flip"; expect_out "H Flip (1)"
run 0 set "DVI Image Size" 200
run 0 get "DVI Image Size"; expect_out "200% (1)"

# list: the text form and JSON that parses, with the values just set.
run 0 list
grep -q '^Black Level  *40  *40  *0\.\.255$' <<<"$out" || fail "list: no Black Level line with 40: $out"
grep -q '^Exposure Time .*ms *0\.\.438$' <<<"$out" || fail "list: Exposure Time without its label: $out"
run 0 list --json
python3 -m json.tool <"$work/out" >/dev/null || fail "list --json does not parse"
python3 - "$work/out" <<'PY' || fail "list --json: wrong content"
import json, sys
rows = {r["name"]: r for r in json.load(open(sys.argv[1]))["parameters"]}
assert rows["Black Level"]["value"] == 40 and rows["Black Level"]["maximum"] == 255, rows["Black Level"]
assert rows["Gamma"]["items"][2] == "Curve2" and rows["Gamma"]["text"] == "Curve2"
assert rows["Gain Control Mode"]["to_camera"] == [0, 3]
PY
run 0 list --json --table
[ ! -e "$trace" ] || [ "$(sent)" = 0 ] || fail "list --table sent to the camera"

# Usage errors: exit 2 and nothing sent (the file checks come before the camera).
printf '#ZOL_Setting_Data_(Do_not_edit_manually)\n1\n2\n' >"$work/short.zol"
printf 'hello\n' >"$work/header.zol"
while IFS='|' read -r args; do
  eval "set -- $args"
  run 2 "$@"
  [ "$(sent)" = 0 ] || fail "zolctl $args sent $(sent) requests"
done <<CASES
set "Black Level" 999
set "Black Level" -1
set "Black Level" 4x
set "Gamma" Curve9
set "Gamma" "Curve1 (2)"
set "Gamma" "Curve2 (9)"
set "Black Level" "40 (40)"
set "No Such Parameter" 1
set "Black Level"
get
list --frob
eeprom frob
params frob x
params load "$work/missing.zol"
params load "$work/short.zol"
params load "$work/header.zol"
dump
CASES
run 0 get "Black Level"; expect_out 40

# Setting data file: save, change, load gives the values back, and a save
# after the load is the same file byte for byte.
run 0 params save "$work/a.zol"
[ "$(wc -l <"$work/a.zol")" = 43 ] || fail "a.zol has not 43 lines"
run 0 set "Black Level" 7
run 0 params load "$work/a.zol"
run 0 get "Black Level"; expect_out 40
run 0 params save "$work/b.zol"
cmp -s "$work/a.zol" "$work/b.zol" || fail "a save after a load differs from the loaded file"
# A hand-edited file with a wrong value in it: exit 2, nothing sent, nothing changed.
sed '4s/.*/70000/' "$work/a.zol" >"$work/edited.zol"   # line 4: Black Level
run 2 params load "$work/edited.zol"
[ "$(sent)" = 0 ] || fail "a malformed file sent $(sent) requests"
grep -q 'line 4' <<<"$err" || fail "the reason names no line: $err"
sed '5s/.*/12abc/' "$work/a.zol" >"$work/edited.zol"
run 2 params load "$work/edited.zol"
[ "$(sent)" = 0 ] || fail "a non-numeric line sent $(sent) requests"
# CR LF line ends load the same.
sed 's/$/\r/' "$work/a.zol" >"$work/crlf.zol"
run 0 set "Black Level" 9
run 0 params load "$work/crlf.zol"
run 0 get "Black Level"; expect_out 40

# EEPROM: the viewer's texts for the library's results.
run 1 eeprom load;          [ "$err" = $'No Saved Parameter Found in EEPROM.\nzolctl: no stored parameter set (library result 2)' ] || fail "eeprom load, empty: $err"
run 0 eeprom save;          expect_out "Save Parameter : Complete."
run 0 set "Black Level" 3
run 0 set "Exposure Time" 3
run 0 eeprom load;          expect_out "Load Parameter : Complete."
run 0 get "Black Level";    expect_out 40      # the set stored by another process
run 0 get "Exposure Time";  expect_out 400     # ...holds every parameter, not only those it touched
run 0 eeprom clear-default; expect_out "Clear Default Parameter : Complete."
run 1 eeprom load-default
grep -qxF "Use Application Default Setting." <<<"$err" || fail "eeprom load-default, none stored: $err"
grep -qF "zolctl: nothing applied" <<<"$err" || fail "eeprom load-default does not say what it applied: $err"
run 0 eeprom save-default;  expect_out "Save Parameter as Default : Complete."
run 0 eeprom load-default;  expect_out $'Load Default Parameter : Complete.\napplied the default parameter set stored in the camera\'s EEPROM'

# dump: the frame's bytes as the library gives them.
run 0 dump "$work/frame.dat"
[ "$(stat -c %s "$work/frame.dat")" = 163216 ] || fail "dump: not 163216 bytes"
[ "$(head -c 4 "$work/frame.dat" | od -An -tx1 | tr -d ' ')" = 00ff8000 ] || fail "dump: no start code"
run 2 dump "$work/frame.dat" extra
run 1 dump /nonexistent-folder/frame.dat
[ "$err" = "zolctl: cannot create a file beside /nonexistent-folder/frame.dat: No such file or directory" ] ||
  fail "dump, missing folder: $err"
run 1 dump /dev/full
[ "$err" = "zolctl: cannot write /dev/full: No space left on device" ] || fail "dump to a full device: $err"

# No camera: exit 1 after the bounded wait.
ZOL_DEVICE=sim:present=/nonexistent/zol-camera "$zolctl" get "Black Level" >/dev/null 2>&1
[ $? = 1 ] || fail "get without a camera does not exit 1"

# SIGINT and SIGTERM end stream in order (exit 0, its report written).
for sig in INT TERM; do
  "$zolctl" stream >"$work/stream" 2>&1 &
  pid=$!
  # Once it reports (a loaded machine may take a while to open the camera).
  for ((i = 0; i < 200; i++)); do grep -q '^connected  fps read:' "$work/stream" && break; sleep 0.1; done
  kill -s $sig $pid
  wait $pid
  code=$?
  [ $code = 0 ] || fail "stream after SIG$sig: exit $code"
  grep -q '^connected  fps read:' "$work/stream" || fail "stream after SIG$sig: no report: $(cat "$work/stream")"
done

# Help: exit 0 on standard output.
"$zolctl" --help | grep -q '^  params save|load FILE' || fail "zolctl --help lists no params command"
"$zolctl" set --help | grep -q '^usage: zolctl set NAME VALUE$' || fail "zolctl set --help"

exit $failed
