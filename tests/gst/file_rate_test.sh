#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Files recorded from zolsrc through the usual encoders and muxers: ffprobe
# reads every frame, at the camera's frame rate (the simulated camera sends
# 50 frames a second here, not the 60 a player might assume).
# Usage: file_rate_test.sh GST_LAUNCH FFPROBE
set -euo pipefail
launch="$1"
ffprobe="$2"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
export ZOL_DEVICE=sim:fps=50
frames=120
failed=0

# name | elements between the source and the file sink | file
cases=(
  "jpeg-avi|jpegenc ! avimux|a.avi"
  "ffv1-matroska|videoconvert ! avenc_ffv1 ! matroskamux|a.mkv"
  "x264-mp4|videoconvert ! x264enc ! mp4mux|a.mp4"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name elements out <<<"$c"
  encoder="$(printf '%s\n' "$elements" | tr '!' '\n' | sed -n 's/^ *\([a-z0-9_]*enc[a-z0-9_]*\) *$/\1/p' | head -n1)"
  if ! gst-inspect-1.0 "$encoder" >/dev/null 2>&1; then
    echo "skip $name: no $encoder"
    continue
  fi
  # shellcheck disable=SC2086
  if ! "$launch" -q zolsrc num-buffers=$frames ! $elements ! filesink location="$dir/$out"; then
    echo "FAIL $name: the pipeline failed"
    failed=1
    continue
  fi
  got="$("$ffprobe" -v error -count_frames -select_streams v:0 \
    -show_entries stream=nb_read_frames,r_frame_rate,avg_frame_rate -of default=noprint_wrappers=1 "$dir/$out" | sort | tr '\n' ' ')"
  want="avg_frame_rate=50/1 nb_read_frames=$frames r_frame_rate=50/1 "
  if [ "$got" != "$want" ]; then
    echo "FAIL $name: ffprobe reads '$got', expected '$want'"
    failed=1
  else
    echo "ok $name: $got"
  fi
done
exit $failed
