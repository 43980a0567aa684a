#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# zolctl_repair_test.sh ZOLCTL: zolctl repair on recordings cut short, as a
# killed zolctl record leaves them and cut again at chosen points: the
# repaired file is read by ffprobe and decoded by ffmpeg with the frames kept;
# files that are complete, foreign or without a whole frame are left as they are.
set -uo pipefail
zolctl="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ZOL_DEVICE="sim:scene=moving"
source "$(dirname "$0")/zolctl_test_lib.sh"

frames_in() {  # ffprobe's count of the frames it decodes
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}
rate_of() { ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 "$1"; }
decoded() { ffmpeg -nostdin -v error -xerror -i "$1" -f null - -progress pipe:1 | sed -n 's/^frame=//p' | tail -1; }
# chunk_ends FILE: the end of every frame chunk in the file's first movi list, one a line.
chunk_ends() {
  python3 - "$1" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read()
at = 1324
while at + 8 <= len(b) and b[at:at + 4] == b'00db':
    at += 8 + struct.unpack_from('<I', b, at + 4)[0]
    if at <= len(b): print(at)
PY
}

# A recording killed (SIGKILL) two seconds in: placeholder headers, no index.
"$zolctl" record "$work/killed.avi" --seconds 60 >/dev/null 2>&1 &
pid=$!
for _ in $(seq 100); do [ -s "$work/killed.avi" ] && break; sleep 0.1; done
sleep 2
kill -KILL $pid
wait $pid 2>/dev/null
mapfile -t ends < <(chunk_ends "$work/killed.avi")
whole=${#ends[@]}
[ "$whole" -ge 3 ] || fail "the killed recording holds $whole whole frames"
size=$(stat -c %s "$work/killed.avi")
[ "$(tail -c +281 "$work/killed.avi" | head -c 4)" = CUNT ] || fail "the killed recording's headers are not placeholders"

# The killed file (a cut frame at its end, or none) and copies cut again:
# | cut at (bytes) | frames kept
while IFS='|' read -r what at kept; do
  cp "$work/killed.avi" "$work/cut.avi"
  truncate -s "$at" "$work/cut.avi"
  run 0 repair "$work/cut.avi"
  grep -q "^$work/cut.avi: repaired, $kept frames.*120.00 frames per second, the provisional rate" <<<"$out" ||
    fail "$what: repair printed '$out'"
  [ "$(frames_in "$work/cut.avi")" = "$kept" ] || fail "$what: ffprobe counts $(frames_in "$work/cut.avi"), $kept kept"
  [ "$(decoded "$work/cut.avi")" = "$kept" ] || fail "$what: ffmpeg decodes $(decoded "$work/cut.avi"), $kept kept"
  [ "$(rate_of "$work/cut.avi")" = "120/1" ] || fail "$what: rate $(rate_of "$work/cut.avi")"
  [ -z "$(ls "$work" | grep -v '^\(killed\|cut\)\.avi$\|^out$\|^err$\|^trace.log$')" ] || fail "$what: left $(ls "$work")"
  cp "$work/cut.avi" "$work/before.avi"
  run 0 repair "$work/cut.avi"
  grep -q "complete, left as it is ($kept frames" <<<"$out" || fail "$what, repaired again: '$out'"
  cmp -s "$work/cut.avi" "$work/before.avi" || fail "$what: a second repair changed the file"
  rm -f "$work/before.avi"
done <<CASES
killed|$size|$whole
cut at a frame boundary|${ends[1]}|2
cut in a frame|$(((${ends[1]} + ${ends[2]}) / 2))|2
cut in a chunk header|$((${ends[0]} + 3))|1
CASES

# Left as they are: | the file's bytes | exit | what standard error says
head -c 1324 "$work/killed.avi" >"$work/no-frame.avi"
head -c $((${ends[0]} - 10)) "$work/killed.avi" >"$work/cut-frame.avi"
head -c 1000 "$work/killed.avi" >"$work/cut-header.avi"
printf 'RIFF\0\0\0\0AVI LIST' >"$work/foreign.avi"
"$zolctl" record "$work/complete.avi" --seconds 1 >/dev/null 2>&1 || fail "record for the complete file"
while IFS='|' read -r file code message; do
  cp "$work/$file" "$work/before"
  run "$code" repair "$work/$file"
  grep -q "$message" <<<"$out$err" || fail "repair $file: '$out$err' (expected '$message')"
  cmp -s "$work/$file" "$work/before" || fail "repair $file changed the file"
  [ -z "$(ls "$work" | grep '\.repair-')" ] || fail "repair $file left $(ls "$work")"
done <<CASES
complete.avi|0|complete, left as it is
no-frame.avi|1|no whole frame; the file is left as it is
cut-frame.avi|1|no whole frame; the file is left as it is
cut-header.avi|1|not a recording made by zolctl or the viewer; the file is left as it is
foreign.avi|1|not a recording made by zolctl or the viewer
CASES
run 1 repair "$work/missing.avi"
run 2 repair
run 2 repair "$work/a.avi" "$work/b.avi"
run 2 repair --frob

exit $failed
