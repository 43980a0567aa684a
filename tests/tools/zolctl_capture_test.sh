#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# zolctl_capture_test.sh ZOLCTL: snapshot, record and csv on the simulated
# camera, read back by ImageMagick, ffprobe/ffmpeg and Python. The camera's
# scene stands still, so that a frame dumped in one run shows the picture the
# next run keeps (only the sequence stamp in the hidden top row differs).
set -uo pipefail
zolctl="$1"
work="$(mktemp -d)"
trap 'umount "$work/small" 2>/dev/null; rm -rf "$work"' EXIT
export ZOL_DEVICE="sim:scene=still"
source "$(dirname "$0")/zolctl_test_lib.sh"
# Waits up to 10 s for FILE to appear (a command has its camera and has begun).
wait_for() { for _ in $(seq 100); do [ -e "$1" ] && return; sleep 0.1; done; fail "$1 never appeared"; }

# Usage errors: exit 2, nothing sent to the camera (no trace at all), no file.
while IFS='|' read -r args; do
  eval "set -- $args"
  run 2 "$@"
  [ ! -e "$trace" ] || fail "zolctl $args reached the camera"
  [ -z "$(ls "$work" | grep -v '^out$\|^err$')" ] || fail "zolctl $args left a file: $(ls "$work")"
done <<CASES
snapshot
snapshot "$work/a.bmp" --frob
snapshot "$work/a.bmp" "$work/b.bmp"
record "$work/r.avi"
record "$work/r.avi" --seconds
record "$work/r.avi" --seconds 0
record "$work/r.avi" --seconds -3
record "$work/r.avi" --seconds 2x
record "$work/r.avi" --seconds 2 --grey
record --seconds 2
csv "$work/c.csv"
csv "$work/c.csv" --frames 0
csv "$work/c.csv" --frames 1.5
csv "$work/c.csv" --frames=abc
csv "$work/c.csv" --frames 2 --colour
CASES

# The picture of the still scene as the library gives it.
run 0 dump "$work/frame.dat"

# snapshot: a BMP ImageMagick reads, of the right size, whose every pixel is
# the frame's pixel by the colour (or grey) formula; with the boundary hidden
# the picture starts at source row 1 and column 0.
while IFS='|' read -r name side grey args; do
  eval "set -- $args"
  run 0 snapshot "$work/$name" "$@"
  grep -qF "$work/$name: $side x $side" <<<"$out" || fail "snapshot $args printed: $out"
  id="$(identify -format '%m %w %h' "$work/$name" 2>&1)"
  [[ "$id" =~ ^BMP3?\ $side\ $side$ ]] || fail "identify $name: $id"
  convert "$work/$name" -depth 8 "rgb:$work/$name.rgb" || fail "convert $name"
  python3 - "$work/frame.dat" "$work/$name.rgb" "$side" "$grey" <<'PY' || fail "snapshot $args: pixels differ from the frame"
import sys
frame = open(sys.argv[1], "rb").read()
rgb = open(sys.argv[2], "rb").read()
side, grey = int(sys.argv[3]), sys.argv[4] == "grey"
cut = 0 if side == 202 else 1
word = lambda i: frame[2 * i] | frame[2 * i + 1] << 8
clamp = lambda v: max(0, min(255, v))
assert len(rgb) == side * side * 3, len(rgb)
wrong = 0
for y in range(side):
    row = y + cut
    if row == 0:
        continue  # the sequence stamp differs from frame to frame
    for x in range(side):
        if grey:
            v = word(row * 404 + 2 * x + 1) >> 8
            want = (v, v, v)
        else:
            g = row * 404 + 4 * (x // 2)
            cb, cr = (word(g) >> 4) - 2048, (word(g + 2) >> 4) - 2048
            yy = (word(g + 1 + 2 * (x % 2)) >> 4) * 65536
            want = (clamp((yy + 91894 * cr) >> 20), clamp((yy - 46825 * cr - 22649 * cb) >> 20),
                    clamp((yy + 116064 * cb) >> 20))
        got = tuple(rgb[(y * side + x) * 3:(y * side + x) * 3 + 3])
        if got != want:
            wrong += 1
            if wrong <= 3:
                print(f"pixel ({x}, {y}): {got}, expected {want}")
# The scene is a colour chart: a colour picture that came out grey would pass
# a grey formula check only by accident; make sure colours are there.
if not grey:
    assert any(rgb[i] != rgb[i + 1] for i in range(0, len(rgb), 3)), "no colour in the picture"
sys.exit(1 if wrong else 0)
PY
done <<CASES
colour.bmp|200|colour|
boundary.bmp|202|colour|--boundary
grey.bmp|200|grey|--grey
greyboundary.bmp|202|grey|--grey --boundary
CASES
run 1 snapshot /nonexistent-folder/a.bmp
[ "$err" = "zolctl: cannot create a file beside /nonexistent-folder/a.bmp: No such file or directory" ] ||
  fail "snapshot to a missing folder does not say why: $err"

# csv: N files of W lines of W 12-bit Y samples with CR LF (rows and columns
# 1..200, or 0..201 with the boundary), made in data format 1 and the format
# set back to 0 afterwards.
check_csv() {  # check_csv FILE SIDE
  python3 - "$work/frame.dat" "$1" "$2" <<'PY'
import sys
frame = open(sys.argv[1], "rb").read()
text = open(sys.argv[2], "rb").read()
side = int(sys.argv[3])
cut = 0 if side == 202 else 1
word = lambda i: frame[2 * i] | frame[2 * i + 1] << 8
assert text.endswith(b"\r\n") and text.count(b"\n") == text.count(b"\r\n") == side, "not W CRLF lines"
for y, line in enumerate(text.decode().split("\r\n")[:-1]):
    values = [int(v) for v in line.split(",")]
    assert len(values) == side, f"line {y}: {len(values)} values"
    row = y + cut
    if row == 0:
        continue  # the sequence stamp
    want = [word(row * 404 + 2 * (x + cut) + 1) >> 4 for x in range(side)]
    assert values == want, f"line {y} differs: {values[:5]} ... expected {want[:5]} ..."
PY
}
run 0 csv "$work/c.csv" --frames 3
[ "$out" = "$(printf '%s\n' "$work/c_001.csv" "$work/c_002.csv" "$work/c_003.csv")" ] || fail "csv printed: $out"
for n in 001 002 003; do check_csv "$work/c_$n.csv" 200 || fail "c_$n.csv"; done
[ ! -e "$work/c_004.csv" ] || fail "csv wrote a fourth file"
[ "$(formats_set)" = "1 0 " ] || fail "csv: data formats set: '$(formats_set)' (expected 1, then 0 again)"
run 0 csv "$work/b" --frames 1 --boundary
check_csv "$work/b_001.csv" 202 || fail "b_001.csv"
run 1 csv /nonexistent-folder/c.csv --frames 2
grep -qxF "zolctl: cannot create a file beside /nonexistent-folder/c_001.csv: No such file or directory" <<<"$err" ||
  fail "csv to a missing folder does not say why: $err"
[ "$(formats_set)" = "1 0 " ] || fail "csv to a missing folder: data formats set: '$(formats_set)'"

# csv stopped by SIGINT once it wrote a file: the files so far are whole, the
# format is set back.
rm -f "$trace"
ZOL_TRACE="$trace" "$zolctl" csv "$work/i.csv" --frames 100000 >"$work/out" 2>"$work/err" &
pid=$!
wait_for "$work/i_001.csv"
kill -INT $pid
wait $pid
code=$?
[ $code = 0 ] || fail "csv after SIGINT: exit $code"
[ -e "$work/i_001.csv" ] || fail "csv after SIGINT: no file"
for f in "$work"/i_*.csv; do check_csv "$f" 200 || fail "csv after SIGINT: $f"; done
[ "$(formats_set)" = "1 0 " ] || fail "csv after SIGINT: data formats set: '$(formats_set)'"

# Writing to a pipe whose reader has gone: the failed write is reported and
# zolctl ends with exit 1, not killed by SIGPIPE (exit 141).
while IFS='|' read -r what args; do
  eval "set -- $args"
  (cd "$work" && "$zolctl" "$@" 2>"$work/err" | head -c 1 >/dev/null)
  code="${PIPESTATUS[0]}"
  [ "$code" = 1 ] || fail "$what to a closed pipe: exit $code; $(cat "$work/err")"
  grep -q "^zolctl: .*could not be written\|^zolctl: cannot write /dev/stdout: Broken pipe" "$work/err" ||
    fail "$what to a closed pipe: '$(cat "$work/err")'"
done <<CASES
dump, the frame to the pipe|dump /dev/stdout
csv, the file names to the pipe|csv p.csv --frames 1000
CASES
rm -f "$work"/p_*.csv

# record: ~5 s at the camera's 60 fps. ffprobe counts every frame ffmpeg
# decodes, the codec is MJPEG, the size 200 x 200, the rate what zolctl printed.
probe() {  # probe FILE: "codec width height rate frames"
  ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 "$1" | tr ',' ' '
}
decoded() { ffmpeg -nostdin -v error -xerror -i "$1" -f null - -progress pipe:1 | sed -n 's/^frame=//p' | tail -1; }
check_recording() {  # check_recording FILE SIDE: the printed line in $out
  local codec width height rate frames printed_frames printed_rate
  read -r codec width height rate frames <<<"$(probe "$1")"
  printed_frames="$(sed -n 's/.*: \([0-9]*\) frames, .*/\1/p' <<<"$out")"
  printed_rate="$(sed -n 's/.*frames, \([0-9.]*\) frames per second.*/\1/p' <<<"$out")"
  [ "$codec $width $height" = "mjpeg $2 $2" ] || fail "$1: $codec $width $height"
  [ -n "$frames" ] && [ "$frames" -gt 0 ] && [ "$frames" = "$printed_frames" ] ||
    fail "$1: ffprobe counts '$frames' frames, zolctl printed: $out"
  [ "$(decoded "$1")" = "$frames" ] || fail "$1: ffmpeg decodes $(decoded "$1") frames, ffprobe counts $frames"
  python3 -c "import sys; from fractions import Fraction as F; sys.exit(F(sys.argv[1]) != F(sys.argv[2]))" \
    "$rate" "$printed_rate" || fail "$1: rate $rate in the file, $printed_rate printed"
}
run 0 record "$work/r.avi" --seconds 5
check_recording "$work/r.avi" 200
# The rate is the frames over the time from the start to the last frame: at
# most the 5 s asked (loose below, for a busy machine).
python3 -c "import sys; f, r = int(sys.argv[1]), float(sys.argv[2]); sys.exit(not 2.5 <= f / r <= 5.05)" \
  "$(sed -n 's/.*: \([0-9]*\) frames.*/\1/p' <<<"$out")" "$(sed -n 's/.*frames, \([0-9.]*\) frames per.*/\1/p' <<<"$out")" ||
  fail "record: frames / rate is not about 5 s: $out"

# record stopped by a signal about a second after it began (Ctrl-C, kill, the
# terminal closed): a complete file.
for sig in INT TERM HUP; do
  rm -f "$work/s.avi"
  "$zolctl" record "$work/s.avi" --seconds 60 --boundary >"$work/out" 2>"$work/err" &
  pid=$!
  wait_for "$work/s.avi"
  sleep 1
  kill -$sig $pid
  wait $pid
  code=$?
  out="$(cat "$work/out")"
  [ $code = 0 ] || fail "record after SIG$sig: exit $code; $(cat "$work/err")"
  check_recording "$work/s.avi" 202
  [ "$(probe "$work/s.avi" | cut -d' ' -f4)" != "120/1" ] || fail "record after SIG$sig kept the provisional rate"
done
run 1 record /nonexistent-folder/r.avi --seconds 1
[ "$err" = "zolctl: /nonexistent-folder/r.avi: could not be created (No such file or directory)" ] ||
  fail "record to a missing folder does not say why: $err"

# The camera unplugged for good a second into a recording: after its wait for
# the camera to come back, record ends with exit 1 and says how long the file
# is; the file is complete with the frames it printed.
touch "$work/plugged"
ZOL_DEVICE="sim:scene=still,present=$work/plugged" "$zolctl" record "$work/u.avi" --seconds 60 \
  >"$work/out" 2>"$work/err" &
pid=$!
wait_for "$work/u.avi"
sleep 1
rm -f "$work/plugged"
wait $pid
code=$?
out="$(cat "$work/out")"; err="$(cat "$work/err")"
[ $code = 1 ] || fail "record with the camera gone: exit $code; $err"
check_recording "$work/u.avi" 200
length="$(sed -n 's/^zolctl: the camera went away; the recording ended after \([0-9]*\.[0-9]\) s ([0-9]* frames)$/\1/p' <<<"$err")"
[ -n "$length" ] || fail "record with the camera gone: '$err'"
frames="$(probe "$work/u.avi" | cut -d' ' -f5)"
[ "$(sed -n 's/.*s (\([0-9]*\) frames)$/\1/p' <<<"$err")" = "$frames" ] || fail "record with the camera gone: '$err', $frames in the file"
python3 -c "import sys; sys.exit(not 0.5 <= float(sys.argv[1]) <= 3)" "$length" ||
  fail "record with the camera gone: $length s recorded in about 1 s"

# The camera unplugged for 2 s and back within the wait: record goes on to
# the end, says how long the camera was away, and the file's rate is the
# camera's 60 fps while it streamed (not its frames over the time with the
# gap, which plays them slowly).
touch "$work/plugged"
ZOL_DEVICE="sim:scene=still,fps=60,present=$work/plugged" "$zolctl" record "$work/g.avi" --seconds 5 \
  >"$work/out" 2>"$work/err" &
pid=$!
wait_for "$work/g.avi"
sleep 1
rm -f "$work/plugged"
sleep 2
touch "$work/plugged"
wait $pid
code=$?
out="$(cat "$work/out")"; err="$(cat "$work/err")"
[ $code = 0 ] || fail "record with the camera away for 2 s: exit $code; $err"
check_recording "$work/g.avi" 200
gap="$(sed -n 's/^zolctl: the camera was away for \([0-9]*\.[0-9]\) s; the recording has a gap there$/\1/p' <<<"$err")"
python3 -c "import sys; sys.exit(not 1.5 <= float(sys.argv[1]) <= 3.5)" "${gap:-0}" ||
  fail "record with the camera away for 2 s: '$err'"
python3 -c "import sys, fractions; sys.exit(not 48 <= float(fractions.Fraction(sys.argv[1])) <= 62)" \
  "$(probe "$work/g.avi" | cut -d' ' -f4)" || fail "record with a gap: the file's rate is $(probe "$work/g.avi" | cut -d' ' -f4)"

# A lossless recording onto a place without room for a few seconds (a small
# file system of its own) does not start: it says the room it needs and
# leaves no file.
mkdir "$work/small"
if mount -t tmpfs -o size=2m zolctl-test "$work/small" 2>/dev/null; then
  run 1 record "$work/small/x.mkv" --seconds 2
  left="$(ls -A "$work/small")"
  umount "$work/small"
  grep -q "^zolctl: $work/small/x.mkv: not enough room: a lossless recording needs [0-9.]* MB free (.*), [0-9.]* MB is free$" <<<"$err" ||
    fail "record onto a nearly full place: '$err'"
  [ -z "$left" ] || fail "record onto a nearly full place left $left"
else
  echo "note: no tmpfs can be mounted here (not root); the room check goes untried"
fi
rmdir "$work/small"

# A full disk (a file size limit, with SIGXFSZ ignored so that the write fails
# instead): the frame count printed is the one the file holds, after the
# writer took back the frames whose indexes did not fit.
for limit in 150 400; do
  rm -f "$work/f.avi"
  (trap '' XFSZ; ulimit -f $limit; exec "$zolctl" record "$work/f.avi" --seconds 30) >"$work/out" 2>"$work/err"
  code=$?
  out="$(cat "$work/out")"
  [ $code = 1 ] || fail "record on a full disk ($limit KiB): exit $code; $(cat "$work/err")"
  grep -q "a frame could not be written (File too large)" "$work/err" || fail "record on a full disk: $(cat "$work/err")"
  check_recording "$work/f.avi" 200
done

exit $failed
