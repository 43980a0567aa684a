#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# zolctl_exact_csv_test.sh ZOLCTL [GST_PLUGIN_DIR]: every exact grey output of
# the simulated camera's still scene holds the pixels of the CSV export, value
# for value: zolctl raw, the 16-bit PNG (read by Python's zlib) and TIFF (read
# by ImageMagick), the lossless grey recording (decoded by ffmpeg to gray16le)
# and, with the plugin folder given, zolsrc's GRAY16_LE (gst-launch to a
# file); 200 x 200, and 202 x 202 with the boundary.
#
# The still scene renders every frame alike (scene step 0, no noise), except
# the simulated camera's frame counter in the top boundary row: with the
# boundary shown that row is not compared.
set -uo pipefail
zolctl="$1"
plugins="${2:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ZOL_DEVICE="sim:scene=still"
source "$(dirname "$0")/zolctl_test_lib.sh"
py=/usr/bin/python3

# same_as_csv CSV OUTPUT KIND BOUNDARY: OUTPUT (KIND raw16: little-endian
# 16-bit words, sample << 4, picture after picture; png: a 16-bit grey PNG)
# holds the CSV's values; the last picture is compared. Prints "ok" or what
# differs.
same_as_csv() {
  "$py" - "$@" <<'PY'
import struct, sys, zlib
import numpy as np

csv_file, output, kind, boundary = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] == "1"
side = 202 if boundary else 200
csv = np.loadtxt(csv_file, delimiter=",", dtype=np.int64)
if csv.shape != (side, side):
    sys.exit("the CSV is %s, not %d x %d" % (csv.shape, side, side))
# A picture whose neighbouring columns never differ cannot show a shift.
if not (csv[1:, 1:] != csv[1:, :-1]).any():
    sys.exit("the CSV's columns are alike")


def png_grey16(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat = 8, b""
    while at < len(data):
        length, chunk = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if chunk == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (16, 0, 0), "not 16-bit grey, progressive"
        elif chunk == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride, bpp = 2 * width, 2
    rows, prev = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind_, cur = line[0], bytearray(line[1:])
        for i in range(stride):
            a = cur[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind_ == 1:
                cur[i] = (cur[i] + a) & 255
            elif kind_ == 2:
                cur[i] = (cur[i] + b) & 255
            elif kind_ == 3:
                cur[i] = (cur[i] + (a + b) // 2) & 255
            elif kind_ == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                cur[i] = (cur[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(cur))
        prev = cur
    return np.frombuffer(b"".join(rows), ">u2").reshape(height, width)


if kind == "png":
    picture = png_grey16(output).astype(np.int64)
else:
    words = np.fromfile(output, "<u2").astype(np.int64)
    if words.size == 0 or words.size % (side * side):
        sys.exit("%d samples are not whole pictures of %d x %d" % (words.size, side, side))
    picture = words.reshape(-1, side, side)[-1]
if picture.shape != (side, side):
    sys.exit("the picture is %s, not %d x %d" % (picture.shape, side, side))
got = picture >> 4
rows = slice(1 if boundary else 0, side)
diff = np.argwhere(got[rows] != csv[rows])
if diff.size:
    r, c = diff[0]
    r += rows.start
    sys.exit("%d values differ, first at row %d column %d: %d, the CSV %d" % (len(diff), r, c, got[r, c], csv[r, c]))
print("ok")
PY
}

# zolctl and gst-launch do not get the table as their standard input.
while IFS='|' read -r name boundary kind <&3; do
  extra=()
  [ "$boundary" = 1 ] && extra=(--boundary)
  b=$([ "$boundary" = 1 ] && echo b || echo n)
  csv="$work/frame_$b"
  if [ ! -e "${csv}_001.csv" ]; then
    run 0 csv "$csv.csv" --frames 1 "${extra[@]}"
  fi
  output="$work/$name.$b.out"
  case "$name" in
    raw)
      run 0 raw "$output" --frames 2 "${extra[@]}" ;;
    png | tif)
      run 0 snapshot "$work/$name.$b.$name" --grey "${extra[@]}"
      if [ "$name" = tif ]; then
        convert "$work/$name.$b.$name" -depth 16 -endian LSB "gray:$output" || fail "convert $name"
      else
        output="$work/$name.$b.$name"
      fi ;;
    mkv)
      run 0 record "$work/z.$b.mkv" --seconds 1 --grey "${extra[@]}"
      ffmpeg -nostdin -y -v error -xerror -i "$work/z.$b.mkv" -fps_mode passthrough -f rawvideo \
        -pix_fmt gray16le "$output" || fail "z.$b.mkv does not decode" ;;
    zolsrc)
      if [ -z "$plugins" ]; then
        echo "SKIP: zolsrc (no plugin folder given)"
        continue
      fi
      props=$([ "$boundary" = 1 ] && echo "boundary=true" || echo "")
      # shellcheck disable=SC2086
      GST_PLUGIN_PATH="$plugins" GST_REGISTRY="$work/registry.bin" gst-launch-1.0 -q \
        zolsrc num-buffers=3 device="$ZOL_DEVICE" $props ! video/x-raw,format=GRAY16_LE ! \
        filesink location="$output" >"$work/gst.err" 2>&1 || fail "gst-launch zolsrc: $(cat "$work/gst.err")" ;;
  esac
  result="$(same_as_csv "${csv}_001.csv" "$output" "$kind" "$boundary" 2>&1)"
  [ "$result" = ok ] || fail "$name ($([ "$boundary" = 1 ] && echo with || echo without) the boundary): $result"
done 3<<CASES
raw|0|raw16
raw|1|raw16
png|0|png
png|1|png
tif|0|raw16
tif|1|raw16
mkv|0|raw16
mkv|1|raw16
zolsrc|0|raw16
zolsrc|1|raw16
CASES

exit $failed
