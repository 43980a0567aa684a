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
  [ -z "$(ls "$work" | grep '\.part-')" ] || fail "repair $file left $(ls "$work")"
done <<CASES
complete.avi|0|complete, left as it is
no-frame.avi|1|no whole frame; the file is left as it is
cut-frame.avi|1|no whole frame; the file is left as it is
cut-header.avi|1|not a recording made by zolctl or the viewer; the file is left as it is
foreign.avi|1|not a recording made by zolctl or the viewer
CASES
# A finished recording with one damaged chunk in the middle keeps every frame
# ffprobe reads from it (all but the damaged one at worst), by its own count
# before and after: | what | frame | python changing the bytes at the chunk (b, at)
"$zolctl" record "$work/whole.avi" --seconds 2 >/dev/null 2>&1 || fail "record for the damaged files"
mapfile -t ends < <(chunk_ends "$work/whole.avi")
[ "${#ends[@]}" -ge 40 ] || fail "the whole recording holds ${#ends[@]} frames"
while IFS='|' read -r what frame change; do
  at=$((frame == 0 ? 1324 : ${ends[$((frame - 1))]}))
  python3 - "$work/whole.avi" "$work/damaged.avi" "$at" <<PY
import struct, sys
b = bytearray(open(sys.argv[1], 'rb').read())
at = int(sys.argv[3])
$change
open(sys.argv[2], 'wb').write(b)
PY
  before="$(frames_in "$work/damaged.avi")"
  run 0 repair "$work/damaged.avi"
  after="$(frames_in "$work/damaged.avi")"
  [ "$after" -ge $((before - 1)) ] && [ "$after" -ge $((${#ends[@]} - 2)) ] ||
    fail "$what: ffprobe read $before frames before the repair, $after after ('$out')"
  grep -q "^$work/damaged.avi: repaired, $after frames.*at byte $at" <<<"$out" || fail "$what: repair printed '$out'"
  [ "$(decoded "$work/damaged.avi")" = "$after" ] || fail "$what: ffmpeg decodes $(decoded "$work/damaged.avi") of $after"
done <<CASES
damaged size field|5|b[at + 4:at + 8] = struct.pack('<I', 0x12345)
changed chunk id|20|b[at:at + 4] = b'01db'
a run of zeros|10|b[at:at + 4096] = bytes(4096)
CASES

# A recording under way is refused and left to its recorder, which then
# ends it with the frames it says.
"$zolctl" record "$work/live.avi" --seconds 60 >"$work/live.out" 2>&1 &
pid=$!
for _ in $(seq 100); do [ "$(chunk_ends "$work/live.avi" 2>/dev/null | wc -l)" -ge 20 ] && break; sleep 0.1; done
inode=$(stat -c %i "$work/live.avi")
run 1 repair "$work/live.avi"
grep -q "another program is still writing it" <<<"$err" || fail "repair of a recording under way: '$out$err'"
[ "$(stat -c %i "$work/live.avi")" = "$inode" ] || fail "repair replaced a recording under way"
kill -INT $pid
wait $pid || fail "the recorder after a repair was tried: $(cat "$work/live.out")"
said="$(sed -n 's/^.*live.avi: \([0-9]*\) frames.*/\1/p' "$work/live.out")"
[ -n "$said" ] && [ "$(frames_in "$work/live.avi")" = "$said" ] ||
  fail "the recorder said '$(cat "$work/live.out")', ffprobe reads $(frames_in "$work/live.avi")"

# Through a symbolic link the file it points to is repaired; the link stays.
mkdir "$work/kept"
head -c "${ends[9]}" "$work/whole.avi" >"$work/kept/cut.avi"
ln -s kept/cut.avi "$work/link.avi"
run 0 repair "$work/link.avi"
[ -L "$work/link.avi" ] || fail "repair through a link replaced the link"
[ "$(frames_in "$work/kept/cut.avi")" = 10 ] || fail "repair through a link: the target reads $(frames_in "$work/kept/cut.avi") frames"
[ -z "$(ls "$work" "$work/kept" | grep '\.part-')" ] || fail "repair through a link left $(ls "$work" "$work/kept")"
rm -rf "$work/kept" "$work/link.avi"

run 1 repair "$work/missing.avi"
run 2 repair
run 2 repair "$work/a.avi" "$work/b.avi"
run 2 repair --frob

exit $failed
