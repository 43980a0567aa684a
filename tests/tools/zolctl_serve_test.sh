#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# zolctl_serve_test.sh ZOLCTL: `zolctl serve` on the simulated camera, watched
# by ffprobe and ffmpeg over RTSP (interleaved in the TCP connection): the
# stream's pictures, several clients at once, one leaving while another
# watches, digest authentication, the refusals, and the orderly end.
set -uo pipefail
zolctl="$1"
work="$(mktemp -d)"
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
export ZOL_DEVICE=sim
# Leak checking (in the sanitizer tree) looks past GLib's own table; it
# needs the whole stack of an allocation to tell it (GLib has no frame pointers).
here="$(cd "$(dirname "$0")" && pwd)"
export LSAN_OPTIONS="suppressions=$here/lsan_glib.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export ASAN_OPTIONS="fast_unwind_on_malloc=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# zolctl carries its own plugin: nothing outside it is needed to find zolsrc.
unset GST_PLUGIN_PATH
source "$(dirname "$0")/zolctl_test_lib.sh"

# Every client gives up after this many seconds.
client_timeout=30

source "$(dirname "$0")/serve_test_lib.sh"

# probe URL: ffprobe's view of the stream's video in $probe, its errors in $probe_err.
probe() {
  probe="$(timeout "$client_timeout" ffprobe -v error -rtsp_transport tcp -select_streams v \
    -show_entries stream=codec_name,width,height -of default=noprint_wrappers=1 "$1" 2>"$work/probe.err")"
  probe_rc=$?
  probe_err="$(cat "$work/probe.err")"
}

# frames URL N OUT: reads N frames with ffmpeg; OUT gets one line per frame read.
frames() {
  timeout "$client_timeout" ffmpeg -nostdin -v error -rtsp_transport tcp -i "$1" -frames:v "$2" -f framemd5 - \
    2>"$3.err" | grep -v '^#' >"$3"
}

mjpeg_200="codec_name=mjpeg
width=200
height=200"

# Refusals: each exits 2, names the problem, and listens nowhere.
printf 'viewer:secret\n' >"$work/good.cred"
chmod 600 "$work/good.cred"
printf 'viewer:secret\n' >"$work/readable.cred"
chmod 644 "$work/readable.cred"
printf 'no colon here\n' >"$work/nocolon.cred"
printf ':secret\n' >"$work/nouser.cred"
printf 'viewer:\n' >"$work/nopassword.cred"
printf 'viewer:secret\nother:line\n' >"$work/twolines.cred"
chmod 600 "$work"/*.cred
chmod 644 "$work/readable.cred"
while IFS='|' read -r args message; do
  rm -f "$trace"
  # shellcheck disable=SC2086  # the arguments are words
  ZOL_TRACE="$trace" timeout 10 "$zolctl" serve $args >/dev/null 2>"$work/err"
  rc=$?
  err="$(cat "$work/err")"
  [ "$rc" = 2 ] || fail "serve $args: exit $rc (expected 2); stderr: $err"
  grep -qF -- "$message" <<<"$err" || fail "serve $args: stderr does not say \"$message\": $err"
  grep -q secret <<<"$err" && fail "serve $args: the refusal shows the password: $err"
  [ -s "$trace" ] && fail "serve $args: the camera was reached: $(cat "$trace")"
done <<EOF
--bind 0.0.0.0|refusing to serve on 0.0.0.0 without --credentials
--bind ::|refusing to serve on :: without --credentials
--bind camera.example|is not an IP address
--port 65536|is not a port number
--quality 0|is not a whole number from 1 to 100
--path zol|is not a path such as /zol
--frames 5|unknown option '--frames'
--bind 0.0.0.0 --credentials $work/readable.cred|other users can read it
--credentials $work/missing.cred|cannot read
--credentials $work/nocolon.cred|must hold one line user:password
--credentials $work/nouser.cred|must hold one line user:password
--credentials $work/nopassword.cred|must hold one line user:password
--credentials $work/twolines.cred|must hold one line user:password
EOF

# Open on the loopback address: the stream's pictures, then two clients at
# once, the short one leaving while the long one watches on.
if start_server; then
  probe "$url"
  [ "$probe_rc" = 0 ] || fail "ffprobe $url: exit $probe_rc: $probe_err"
  [ "$probe" = "$mjpeg_200" ] || fail "ffprobe $url: expected a 200 x 200 mjpeg stream, got: $probe"

  frames "$url" 120 "$work/long" &
  long=$!
  frames "$url" 5 "$work/short"
  short_rc=$?
  wait "$long"
  long_rc=$?
  [ "$short_rc" = 0 ] && [ "$(wc -l <"$work/short")" = 5 ] ||
    fail "the short client: exit $short_rc, $(wc -l <"$work/short") of 5 frames: $(cat "$work/short.err")"
  [ "$long_rc" = 0 ] && [ "$(wc -l <"$work/long")" = 120 ] ||
    fail "the long client, after the short one left: exit $long_rc, $(wc -l <"$work/long") of 120 frames: $(cat "$work/long.err")"

  # SIGTERM while a client watches: the server ends in order with exit 0.
  frames "$url" 100000 "$work/watching" &
  watching=$!
  for ((i = 0; i < 100; i++)); do [ -s "$work/watching" ] && break; sleep 0.1; done
  [ -s "$work/watching" ] || fail "the client watching at SIGTERM got no frame: $(cat "$work/watching.err")"
  stop_server
  wait "$watching"
  # Streaming as it should: nothing to warn about.
  grep -q "^zolctl:" "$work/serve.err" && fail "zolctl serve told on stderr: $(cat "$work/serve.err")"
fi

# No camera when a client comes: that client fails, the server says why and
# serves the next client once the camera is there.
if ZOL_DEVICE="sim:present=$work/plugged" start_server; then
  probe "$url"
  [ "$probe_rc" != 0 ] || fail "ffprobe without a camera: exit 0, $probe"
  grep -q "No camera found within" "$work/serve.err" || fail "no camera: zolctl serve told: $(cat "$work/serve.err")"
  touch "$work/plugged"
  probe "$url"
  [ "$probe_rc" = 0 ] && [ "$probe" = "$mjpeg_200" ] ||
    fail "ffprobe once the camera is there: exit $probe_rc, $probe; $probe_err"
  stop_server
fi

# The camera held by another program when a client comes: the server names
# that program (it holds the camera until the check is over, however slow
# the machine).
export ZOL_DEVICE="sim:state=$work/state"
"$zolctl" record "$work/hold.avi" --seconds 120 >/dev/null 2>&1 &
holder=$!
for ((i = 0; i < 100; i++)); do [ -s "$work/state/camera.lock" ] && break; sleep 0.05; done
if start_server; then
  probe "$url"
  [ "$probe_rc" != 0 ] || fail "ffprobe with the camera held elsewhere: exit 0, $probe"
  grep -q "camera in use by another program (process $holder)" "$work/serve.err" ||
    fail "the camera held by process $holder: zolctl serve told: $(cat "$work/serve.err")"
  stop_server
fi
kill "$holder" 2>/dev/null
wait "$holder"
export ZOL_DEVICE=sim

# With credentials: without them, or with a wrong password, 401; with them the stream.
if start_server --credentials "$work/good.cred"; then
  grep -q "with digest authentication" "$work/serve.out" || fail "serve --credentials: $(cat "$work/serve.out")"
  for who in "" "viewer:wrong@"; do
    probe "rtsp://${who}127.0.0.1:$port/zol"
    [ "$probe_rc" != 0 ] && grep -q "401 Unauthorized" <<<"$probe_err" ||
      fail "ffprobe as '$who' against a server that needs credentials: exit $probe_rc, $probe_err"
  done
  probe "rtsp://viewer:secret@127.0.0.1:$port/zol"
  [ "$probe_rc" = 0 ] && [ "$probe" = "$mjpeg_200" ] ||
    fail "ffprobe with the credentials: exit $probe_rc, $probe; $probe_err"
  stop_server
fi

exit $failed
