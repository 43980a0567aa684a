#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# zolctl_exact_test.sh ZOLCTL: the exact formats on the simulated camera:
# 16-bit PNG and TIFF stills and stacks, the raw gray16le and yuv422p16le
# streams and the lossless recordings (FFVHuff, FFV1, uncompressed), read
# back by ImageMagick and ffmpeg and compared sample by sample with a frame
# dumped from the same still scene (only the hidden top row differs between
# runs); their metadata parsed as JSON; the usage errors and write faults.
set -uo pipefail
zolctl="$1"
work="$(mktemp -d)"
trap 'umount "$work/full" 2>/dev/null; rm -rf "$work"' EXIT
export ZOL_DEVICE="sim:scene=still"
source "$(dirname "$0")/zolctl_test_lib.sh"
# Debian's python3, which has NumPy.
py=/usr/bin/python3

# Usage errors: exit 2, nothing sent to the camera, no file written.
while IFS='|' read -r args; do
  eval "set -- $args"
  run 2 "$@"
  [ ! -e "$trace" ] || fail "zolctl $args reached the camera"
  [ -z "$(ls "$work" | grep -v '^out$\|^err$')" ] || fail "zolctl $args left a file: $(ls "$work")"
done <<CASES
snapshot "$work/a.jpg"
snapshot "$work/a"
snapshot "$work/a.png" --frames 3
snapshot "$work/a.bmp" --frames 2
snapshot "$work/a.tif" --frames 0
record "$work/r.mp4" --seconds 1
record "$work/r" --seconds 1
record "$work/r.mkv"
record "$work/r.avi" --seconds 1 --grey
record "$work/r.avi" --seconds 1 --codec ffv1
record "$work/r.mkv" --seconds 1 --codec x264
record "$work/r.mkv" --seconds 1 --codec
record "$work/r.mkv" --seconds 1 --codec raw --codec ffv1
raw - --frames 0
raw - --grey
raw
CASES
run 2 snapshot "$work/a.jpg"
grep -qF ".bmp, .png, .tif, .tiff" <<<"$err" || fail "snapshot a.jpg did not list the known extensions: $err"
run 2 record "$work/r.mp4" --seconds 1
grep -qF "known are .avi, .mkv" <<<"$err" || fail "record r.mp4 did not list the known extensions: $err"

# The still scene's frame as the library gives it.
run 0 dump "$work/frame.dat"

# compare FILE_RAW CHANNELS BOUNDARY [BMP]: the 16-bit samples (little-endian,
# as ImageMagick or ffmpeg wrote them) hold the frame's 12-bit luma exactly
# (CHANNELS 1: source rows and columns 1..200, or 0..201 with the boundary),
# or its Y, Cb and Cr planes exactly (CHANNELS 422: 4:2:2, planar, whole rows:
# all 202 columns, pairs kept whole), or in colour agree with the 8-bit BMP of
# the same frame after >> 8 (CHANNELS 3; the BMP starts at source column 0);
# each sample's low four bits are zero. With SHIFT=0 the samples are the
# 12-bit values themselves (gray12le, yuv422p12le). Prints what differs.
compare() {
  "$py" - "$work/frame.dat" "$@" <<'PY'
import os, sys
import numpy as np
frame, raw, channels, boundary = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
shift = int(os.environ.get("SHIFT", "4"))
side = 202 if boundary else 200
cut = 0 if boundary else 1
words = np.fromfile(frame, "<u2").reshape(202, 404)
samples = np.fromfile(raw, "<u2")
width = 202 if channels == 422 else side
per_picture = side * width * (2 if channels == 422 else channels)
if samples.size % per_picture:
    sys.exit("%d samples are not whole pictures of %d x %d (%d)" % (samples.size, side, side, channels))
if shift == 4 and (samples & 0xF).any():
    sys.exit("the low four bits are not zero")
if shift == 0 and (samples > 4095).any():
    sys.exit("a sample is above 4095")
# The top row may carry the sequence stamp of another run.
rows = slice(1 if boundary else 0, side)
if channels in (1, 422):
    if channels == 1:
        planes = [("Y", (words[:, 1::2] >> 4)[cut:cut + side, cut:cut + side])]
    else:
        planes = [("Y", (words[:, 1::2] >> 4)[cut:cut + side]),
                  ("Cb", (words[:, 0::4] >> 4)[cut:cut + side]),
                  ("Cr", (words[:, 2::4] >> 4)[cut:cut + side])]
    pictures = samples.reshape(-1, per_picture)
    for i, p in enumerate(pictures):
        at = 0
        for name, expected in planes:
            got = p[at:at + expected.size].reshape(expected.shape) >> shift
            at += expected.size
            if not (got[rows] == expected[rows]).all():
                sys.exit("picture %d: the %s plane is not the frame's" % (i, name))
else:
    pictures = samples.reshape(-1, side, side, channels)
    bmp = np.fromfile(sys.argv[5], np.uint8)[54:].reshape(side, -1)[:, :3 * side].reshape(side, side, 3)
    rgb = bmp[::-1, :, ::-1]  # bottom-up BGR
    if not ((pictures[0][:, 0:side - cut] >> 8) == rgb[:, cut:side])[rows].all():
        sys.exit("the colour is not the 8-bit picture's")
print("%d pictures" % len(pictures))
PY
}

# Stills: format, grey or colour, boundary; read back through ImageMagick.
while IFS='|' read -r name channels boundary args; do
  eval "set -- $args"
  run 0 snapshot "$work/$name" "$@"
  side=$([ "$boundary" = 1 ] && echo 202 || echo 200)
  grep -qF "$side x $side" <<<"$out" || fail "snapshot $name printed: $out"
  id="$(identify -format '%w %h %z %[channels]\n' "$work/$name" 2>&1 | head -1)"
  [[ "$id" =~ ^$side\ $side\ 16\  ]] || fail "identify $name: $id"
  map=$([ "$channels" = 1 ] && echo gray || echo rgb)
  convert "$work/$name" -depth 16 -endian LSB "$map:$work/still.raw" || fail "convert $name"
  extra=()
  if [ "$channels" = 3 ]; then
    run 0 snapshot "$work/same.bmp" "$@"
    extra=("$work/same.bmp")
  fi
  result="$(compare "$work/still.raw" "$channels" "$boundary" "${extra[@]}" 2>&1)"
  [ "$result" = "1 pictures" ] || fail "$name: $result"
done <<CASES
g.png|1|0|--grey
c.png|3|0|
gb.png|1|1|--grey --boundary
g.tif|1|0|--grey
c.tiff|3|0|
cb.tif|3|1|--boundary
CASES

# The metadata: the PNG's sBIT and text chunks, the TIFF's tags; the
# parameter set is the one list --json gives, each with its value.
run 0 list --json
echo "$out" >"$work/list.json"
run 0 snapshot "$work/m.png"
# The chunks in order, walked by their lengths: sBIT says 12 for each channel.
sbit="$("$py" - "$work/m.png" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
at = 8
while at < len(d):
    length, kind = struct.unpack(">I4s", d[at:at + 8])
    if kind == b"sBIT":
        print(list(d[at + 8:at + 8 + length]))
    at += 12 + length
PY
)"
[ "$sbit" = "[12, 12, 12]" ] || fail "m.png: sBIT $sbit"
identify -format '%[zol:parameters]' "$work/m.png" >"$work/m.json"
identify -format '%[zol:frame]' "$work/m.png" >"$work/f.json"
identify -format '%[Creation Time]' "$work/m.png" >"$work/t.txt"
identify -format '%[comment]' "$work/g.tif" >"$work/d.json"
identify -format '%[tiff:software]|%[tiff:timestamp]' "$work/g.tif" >"$work/tags.txt"
result="$("$py" - "$work" <<'PY' 2>&1
import datetime, json, sys
w = sys.argv[1]
listed = json.load(open(w + "/list.json"))["parameters"]
for name in ("m.json", "d.json"):
    doc = json.load(open(w + "/" + name))
    got = doc["parameters"]
    assert [p["name"] for p in got] == [p["name"] for p in listed], name + ": not the parameter table"
    assert all(isinstance(p["value"], int) for p in got), name + ": a value is missing"
for name in ("f.json", "d.json"):
    doc = json.load(open(w + "/" + name))
    when = datetime.datetime.strptime(doc["time"], "%Y-%m-%dT%H:%M:%S.%fZ")
    assert abs((datetime.datetime.utcnow() - when).total_seconds()) < 600, name + ": time " + doc["time"]
    assert doc["sample_bits"] == 12 and doc["sample_shift"] == 4 and doc["frame_index"] >= 0, name
    assert doc["software"].startswith("zolctl"), name
created = open(w + "/t.txt").read()
assert created == json.load(open(w + "/f.json"))["time"], "Creation Time " + created
software, stamp = open(w + "/tags.txt").read().split("|")
assert software.startswith("zolctl") and datetime.datetime.strptime(stamp, "%Y:%m:%d %H:%M:%S"), stamp
print("ok")
PY
)"
[ "$result" = "ok" ] || fail "metadata: $result"

# A stack: N pages, consecutive frames, each the scene's luma.
run 0 snapshot "$work/s.tif" --grey --frames 4
grep -qF "4 pages" <<<"$out" || fail "snapshot --frames 4 printed: $out"
[ "$(identify "$work/s.tif" | wc -l)" = 4 ] || fail "s.tif: $(identify "$work/s.tif")"
convert "$work/s.tif" -depth 16 -endian LSB "gray:$work/stack.raw" || fail "convert s.tif"
result="$(compare "$work/stack.raw" 1 0 2>&1)"
[ "$result" = "4 pictures" ] || fail "s.tif: $result"
indexes="$(for page in 0 1 2 3; do
  identify -format '%[comment]' "$work/s.tif[$page]" | "$py" -c 'import json, sys; print(json.load(sys.stdin)["frame_index"])'
done | tr '\n' ' ')"
read -r -a idx <<<"$indexes"
[ "${#idx[@]}" = 4 ] && [ "${idx[0]}" -lt "${idx[1]}" ] && [ "${idx[1]}" -lt "${idx[2]}" ] &&
  [ "${idx[2]}" -lt "${idx[3]}" ] || fail "s.tif frame indexes: $indexes"

# raw: gray16le, or yuv422p16le with --colour, through ffmpeg's rawvideo
# reader, with and without the boundary.
while IFS='|' read -r frames boundary pixfmt channels args; do
  eval "set -- $args"
  side=$([ "$boundary" = 1 ] && echo 202 || echo 200)
  width=$([ "$channels" = 422 ] && echo 202 || echo "$side")
  "$zolctl" raw - "$@" 2>"$work/err" |
    ffmpeg -nostdin -y -v error -f rawvideo -pix_fmt "$pixfmt" -s "${width}x$side" -r 60 -i - \
      -f rawvideo -pix_fmt "$pixfmt" "$work/raw.out" 2>>"$work/err"
  codes="${PIPESTATUS[*]}"
  [ "$codes" = "0 0" ] || fail "raw $args | ffmpeg: exit $codes: $(cat "$work/err")"
  result="$(compare "$work/raw.out" "$channels" "$boundary" 2>&1)"
  [ "$result" = "$frames pictures" ] || fail "raw $args: $result"
done <<CASES
3|0|gray16le|1|--frames 3
2|1|gray16le|1|--frames 2 --boundary
3|0|yuv422p16le|422|--frames 3 --colour
2|1|yuv422p16le|422|--colour --frames 2 --boundary
CASES
run 0 raw "$work/raw.dat" --frames 2
[ "$(stat -c %s "$work/raw.dat")" = $((2 * 200 * 200 * 2)) ] || fail "raw FILE: $(stat -c %s "$work/raw.dat") bytes"

# A reader that goes away ends raw quietly, with or without --frames.
for args in "" "--frames 100000" "--colour"; do
  # shellcheck disable=SC2086
  "$zolctl" raw - $args 2>"$work/err" | head -c 1000 >/dev/null
  code="${PIPESTATUS[0]}"
  [ "$code" = 0 ] || fail "raw - $args | head: exit $code"
  [ ! -s "$work/err" ] || fail "raw - $args | head said: $(cat "$work/err")"
done

# Files that cannot be written: exit 1 with the reason, nothing left.
for name in x.png x.tif x.bmp; do
  run 1 snapshot "$work/missing/$name"
  grep -qF "$work/missing/$name: No such file or directory" <<<"$err" || fail "snapshot missing/$name: $err"
done
run 1 raw "$work/missing/x.raw" --frames 1
[ ! -e "$work/missing" ] || fail "a write into a missing folder made it"

# Lossless recordings in Matroska with each codec (unless --codec says,
# FFVHuff in colour, uncompressed in grey), exactly what the camera sends: in its colour data format the YCbCr
# 4:2:2 planes (whole rows, 202 wide), with --grey (the luma-only format meanwhile, the camera's own
# given back) the luma (12-bit samples, or << 4 in gray16le); stamps growing
# with the arrival, the parameter set in the tags.
while IFS='|' read -r name codec pixfmt shift channels width formats args; do
  eval "set -- $args"
  run 0 record "$work/$name" --seconds 2 "$@"
  [ "$(formats_set)" = "$formats" ] || fail "record $name $args: data formats set: '$(formats_set)'"
  frames="$(sed -n 's/.*: \([0-9]*\) frames.*/\1/p' <<<"$out")"
  probe="$(ffprobe -v error -show_entries stream=codec_name,pix_fmt,width,height -of csv=p=0 "$work/$name" 2>&1)"
  [ "$probe" = "$codec,$width,200,$pixfmt" ] || fail "$name: $probe"
  ffmpeg -nostdin -y -v error -xerror -i "$work/$name" -fps_mode passthrough -f rawvideo -pix_fmt "$pixfmt" \
    "$work/z.raw" || fail "$name does not decode"
  result="$(SHIFT=$shift compare "$work/z.raw" "$channels" 0 2>&1)"
  [ "$result" = "$frames pictures" ] && [ "$frames" -gt 30 ] || fail "$name ($frames frames): $result"
  ffprobe -v error -select_streams v -show_entries packet=pts -of csv=p=0 "$work/$name" >"$work/pts"
  ffprobe -v error -show_entries format_tags=ZOL_PARAMETERS -of default=nw=1:nk=1 "$work/$name" >"$work/tag.json"
  result="$("$py" - "$work" <<'PY' 2>&1
import json, sys
w = sys.argv[1]
pts = [int(line) for line in open(w + "/pts") if line.strip()]
assert pts[0] == 0 and all(b > a for a, b in zip(pts, pts[1:])), "stamps %s" % pts[:10]
assert 1500 <= pts[-1] <= 2100, "last stamp %d ms" % pts[-1]
listed = json.load(open(w + "/list.json"))["parameters"]
assert [p["name"] for p in json.load(open(w + "/tag.json"))["parameters"]] == [p["name"] for p in listed]
print("ok")
PY
)"
  [ "$result" = "ok" ] || fail "$name stamps and tags: $result"
done <<CASES
z.mkv|rawvideo|gray12le|0|1|200|1 0 |--grey
c.mkv|ffvhuff|yuv422p12le|0|422|202||
zh.mkv|ffvhuff|gray16le|4|1|200|1 0 |--grey --codec ffvhuff
zf.mkv|ffv1|gray12le|0|1|200|1 0 |--grey --codec ffv1
cf.mkv|ffv1|yuv422p12le|0|422|202||--codec=ffv1
cr.mkv|rawvideo|yuv422p12le|0|422|202||--codec raw
CASES

# A recording ended by SIGTERM is a complete file: every frame decodes.
"$zolctl" record "$work/t.mkv" --seconds 60 >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 100); do [ -s "$work/t.mkv" ] && break; sleep 0.1; done
sleep 1
kill -TERM "$pid"
wait "$pid" || fail "record t.mkv ended by SIGTERM: exit $?: $(cat "$work/err")"
frames="$(sed -n 's/.*: \([0-9]*\) frames.*/\1/p' "$work/out")"
decoded="$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$work/t.mkv" 2>&1)"
[ -n "$frames" ] && [ "$decoded" = "$frames" ] || fail "t.mkv: printed $frames frames, ffprobe decoded $decoded"
ffmpeg -nostdin -v error -xerror -i "$work/t.mkv" -f null - || fail "t.mkv does not decode whole"

# A disk that fills up: the lossless recording ends while the file can still
# be completed, says why, and every frame it kept decodes. Needs a small tmpfs
# (root); skipped where mounting is not permitted.
full="$work/full"
mkdir "$full"
if mount -t tmpfs -o size=24m zol_full_disk "$full" 2>/dev/null; then
  run 1 record "$full/f.mkv" --seconds 60
  grep -qF "f.mkv: No space left on device; the recording ended early" <<<"$err" ||
    fail "record onto a full disk said: $err"
  frames="$(sed -n 's/.*: \([0-9]*\) frames.*/\1/p' <<<"$out")"
  decoded="$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$full/f.mkv" 2>&1)"
  [ -n "$frames" ] && [ "$frames" -gt 0 ] && [ "$decoded" = "$frames" ] ||
    fail "f.mkv on the full disk: printed $frames frames, ffprobe decoded $decoded"
  # The file's own millisecond stamps, so that ffmpeg's output has no tick of its own to warn about.
  warnings="$(ffmpeg -nostdin -v warning -i "$full/f.mkv" -enc_time_base 1:1000 -f null - 2>&1)"
  [ -z "$warnings" ] || fail "f.mkv on the full disk does not decode cleanly: $warnings"
  umount "$full"
else
  echo "SKIP: the full-disk recording (cannot mount a tmpfs here)"
fi

# Progress: on a terminal record shows a line once a second; elsewhere only the summary.
run 0 record "$work/p.avi" --seconds 2
[ -z "$err" ] || fail "record off a terminal said: $err"
script -qec "'$zolctl' record '$work/q.avi' --seconds 2 >/dev/null" /dev/null >"$work/tty" 2>&1 ||
  fail "record on a terminal: $(cat "$work/tty")"
grep -qE $'\r[0-9]+ frames, 1 s, [0-9.]+ per second' "$work/tty" || fail "no progress line: $(cat -v "$work/tty")"

exit $failed
