#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# zolctl_serve_limits_test.sh ZOLCTL: `zolctl serve` against clients that
# misbehave, each on a loopback address of its own, while a player (ffmpeg,
# interleaved in the TCP connection, from 127.0.0.1) watches: a huge request
# body, connections that never start watching, too many connections from
# one address, no file descriptors left, and clients that play but never
# read. The player must get its frames and the server must not grow.
set -uo pipefail
zolctl="$1"
work="$(mktemp -d)"
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
export ZOL_DEVICE=sim
here="$(cd "$(dirname "$0")" && pwd)"
export LSAN_OPTIONS="suppressions=$here/lsan_glib.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export ASAN_OPTIONS="fast_unwind_on_malloc=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
unset GST_PLUGIN_PATH
source "$here/zolctl_test_lib.sh"
rude=(python3 "$here/rtsp_rude_clients.py")

source "$here/serve_test_lib.sh"

# The server's peak resident memory so far (a buffer taken in and freed again counts).
peak_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$server/status"; }
# The server's resident memory now (what it keeps).
resident_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$server/status"; }
# connections_from ADDRESS: the server's TCP connections to clients at ADDRESS.
connections_from() {
  local peer
  peer="$(printf '%02X%02X%02X%02X' $(echo "$1" | tr . ' ' | awk '{ print $4, $3, $2, $1 }'))"
  awk -v local="$(printf ':%04X' "$port")" -v peer="$peer:" \
    'NR > 1 && substr($2, 9) == local && index($3, peer) == 1 { n++ } END { print n + 0 }' /proc/net/tcp
}
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$server/stat"; }

# frames N OUT: the player reads N frames (at most 20 s); OUT gets a line per frame.
frames() {
  timeout 20 ffmpeg -nostdin -v error -rtsp_transport tcp -i "$url" -frames:v "$1" -f framemd5 - \
    2>"$2.err" | grep -v '^#' >"$2"
}
# frames_within SECONDS OUT: the frames the player gets in SECONDS, one line each in OUT.
frames_within() {
  timeout "$1" ffmpeg -nostdin -v error -rtsp_transport tcp -i "$url" -f framemd5 - 2>"$2.err" |
    grep -v '^#' >"$2"
}
# expect_frames N WHAT: the player gets N frames now.
expect_frames() {
  frames "$1" "$work/player"
  local got
  got="$(wc -l <"$work/player")"
  [ "$got" = "$1" ] || fail "$2: the player got $got of $1 frames: $(cat "$work/player.err")"
}

# Under a sanitizer (ZOL_SANITIZER set by the build) the peak memory says
# nothing of the server: freed memory is held back to find late uses.
sanitized="${ZOL_SANITIZER:-}"

if start_server; then
  expect_frames 30 "before any rude client"
  base="$(peak_kb)"

  # A request body of 64 MiB, before any authentication: the server ends the
  # connection instead of taking it in.
  said="$(timeout 60 "${rude[@]}" big-body "$url" 127.0.0.2 $((64 << 20)))"
  grep -q '^closed after' <<<"$said" || fail "a 64 MiB SET_PARAMETER body was taken: $said"
  grown=$(($(peak_kb) - base))
  [ -n "$sanitized" ] || [ "$grown" -lt 10240 ] || fail "the server grew by $grown KiB taking a 64 MiB request body"
  expect_frames 30 "after a huge request body"

  # Connections that never reach SETUP, silent or sending OPTIONS, are closed
  # (within the 60 s the clients wait here; a player reaches SETUP at once).
  timeout 90 "${rude[@]}" hold "$url" 127.0.0.3 3 60 >"$work/idle" &
  idle=$!
  timeout 90 "${rude[@]}" hold "$url" 127.0.0.4 2 60 chatty >"$work/chatty" &
  chatty=$!
  expect_frames 30 "while idle connections wait"
  wait $idle $chatty
  [ "$(tail -n 1 "$work/idle")" = "open 0" ] || fail "idle connections were kept: $(tail -n 1 "$work/idle")"
  [ "$(tail -n 1 "$work/chatty")" = "open 0" ] ||
    fail "connections sending only OPTIONS were kept: $(tail -n 1 "$work/chatty")"

  # Fifty connections from one address: most are refused at once, and the
  # player from another address is served.
  timeout 30 "${rude[@]}" hold "$url" 127.0.0.5 50 4 >"$work/flood" &
  flood=$!
  expect_frames 30 "while one address holds many connections"
  wait $flood
  kept="$(head -n 1 "$work/flood" | awk '{ print $2 }')"
  [ -n "$kept" ] && [ "$kept" -le 8 ] || fail "one address kept $kept of 50 connections"

  # Clients that play and never read: each new player still gets the
  # stream (a few seconds of it at 60 frames per second, not a trickle),
  # the server lets the stalled ones go once they have taken nothing for a
  # few seconds, and what it kept for them while they stalled stays small
  # (its resident memory, 10 MB for the four).
  base="$(resident_kb)"
  timeout 90 "${rude[@]}" stall "$url" 127.0.0.6 4 60 >"$work/stall" 2>&1 &
  stall=$!
  for ((i = 0; i < 200; i++)); do grep -q '^playing' "$work/stall" && break; sleep 0.1; done
  grep -q '^playing 4' "$work/stall" || fail "the stalling clients did not get to play: $(cat "$work/stall")"
  sleep 3  # their connections fill up
  for round in 1 2 3 4; do
    frames_within 8 "$work/player"
    got="$(wc -l <"$work/player")"
    [ "$got" -ge 60 ] || fail "while 4 clients stall, player $round got $got frames in 8 s: $(cat "$work/player.err")"
  done
  grown=$(($(resident_kb) - base))
  [ -n "$sanitized" ] || [ "$grown" -lt 10240 ] || fail "the server grew by $grown KiB with 4 stalled clients"
  held="$(connections_from 127.0.0.6)"
  [ "$held" -eq 0 ] || fail "the server still holds $held connections of clients that stopped reading 35 s ago"
  kill $stall 2>/dev/null
  wait $stall 2>/dev/null
  stop_server
fi

# No file descriptors left: the server rests instead of spinning, says so,
# and takes connections again once it has descriptors again. Its limit is
# put just above what it has open, so that the third connection finds none.
# (Not under a sanitizer, whose runtime needs descriptors of its own.)
if [ -z "$sanitized" ] && start_server; then
  expect_frames 10 "before the file limit"
  open_now="$(ls "/proc/$server/fd" | wc -l)"
  prlimit --pid "$server" --nofile=$((open_now + 2)):1024
  timeout 60 "${rude[@]}" hold "$url" 127.0.1.1 6 8 >"$work/hold" &
  holder=$!
  for ((i = 0; i < 300; i++)); do [ -s "$work/hold" ] && break; sleep 0.1; done
  before="$(cpu_ticks)"
  sleep 3
  used=$(($(cpu_ticks) - before))
  [ "$used" -lt 30 ] || fail "the server used $used CPU ticks in 3 s with no file descriptor left to accept with"
  grep -q "cannot take new connections" "$work/serve.err" ||
    fail "the server did not say that it could not take connections: $(cat "$work/serve.err")"
  prlimit --pid "$server" --nofile=1024:1024
  expect_frames 10 "once it has file descriptors again"
  wait "$holder"
  stop_server
fi

exit $failed
