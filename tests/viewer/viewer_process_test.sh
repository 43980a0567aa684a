#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The viewer as a process: a termination signal while it streams, and its
# window destroyed by another program, each end in the orderly close with
# exit status 0 and the settings file intact; the X server going away ends it
# with status 1, without an abort.
# Usage: viewer_process_test.sh PATH_TO_ZOL_Viewer
set -u
viewer="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
# On a real display Qt reaches D-Bus, whose library keeps an allocation to
# the end; leak checking (in the sanitizer tree) looks past it.
export LSAN_OPTIONS="suppressions=$here/lsan_display.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
export ZOL_DEVICE="sim:fps=60"
settings=$'[ZOL_Viewer]\nWindowMode=0\nExpertMode=1\n'
failures=0

fail() {
  echo "FAIL: $*"
  [ -s viewer.log ] && { echo "viewer.log:"; cat viewer.log; }
  failures=$((failures + 1))
}

# Starts the viewer and waits until it streams (its display thread is named).
start() {
  printf '%s' "$settings" > ZOL_Viewer.ini
  "$viewer" >viewer.log 2>&1 &
  pid=$!
  for _ in $(seq 1 100); do
    if grep -qs zol-display /proc/$pid/task/*/comm; then return 0; fi
    sleep 0.1
  done
  fail "the viewer did not start"
  return 1
}

# Waits up to 10 s for the viewer to end (killing it after that, which is a
# failure of WHAT); its exit status in $status.
await_end() {
  local what="$1"
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$what: still running"
    kill -KILL "$pid"
  fi
  wait "$pid"; status=$?
}

check_end() {
  local what="$1"
  await_end "$what"
  [ "$status" -eq 0 ] || fail "$what: exit status $status"
  [ "$(cat ZOL_Viewer.ini)" = "$(printf '%s' "$settings")" ] || fail "$what: settings file changed"
}

# Whether the running viewer ignores SIGPIPE: a write to the X server after it
# went away must fail, not kill the viewer before it can end in order.
ignores_sigpipe() {
  local mask
  mask=$(awk '/^SigIgn:/ {print $2}' /proc/$pid/status)
  (( (16#$mask >> 12) & 1 ))
}

for sig in TERM INT HUP; do
  QT_QPA_PLATFORM=offscreen start || continue
  [ "$sig" = TERM ] && { ignores_sigpipe || fail "SIGPIPE is not ignored"; }
  kill -"$sig" "$pid"
  check_end "SIG$sig"
done

if command -v xvfb-run >/dev/null && command -v xdotool >/dev/null; then
  cat > destroy.sh <<'INNER'
#!/usr/bin/env bash
wid=""
for _ in $(seq 1 100); do wid=$(xdotool search --name "ZOL Viewer" 2>/dev/null | head -1); [ -n "$wid" ] && break; sleep 0.1; done
[ -n "$wid" ] && xdotool windowclose "$wid"
INNER
  chmod +x destroy.sh
  # On a real display: SIGTERM while streaming, then the window destroyed.
  cat > session.sh <<INNER
#!/usr/bin/env bash
cd "$work"
QT_QPA_PLATFORM=xcb "$viewer" >viewer.log 2>&1 &
pid=\$!
for _ in \$(seq 1 100); do grep -qs zol-display /proc/\$pid/task/*/comm && break; sleep 0.1; done
kill -TERM \$pid
for _ in \$(seq 1 100); do kill -0 \$pid 2>/dev/null || break; sleep 0.1; done
if kill -0 \$pid 2>/dev/null; then kill -KILL \$pid; exit 4; fi
wait \$pid || exit 5
QT_QPA_PLATFORM=xcb "$viewer" >viewer.log 2>&1 &
pid=\$!
./destroy.sh
for _ in \$(seq 1 100); do kill -0 \$pid 2>/dev/null || break; sleep 0.1; done
if kill -0 \$pid 2>/dev/null; then kill -KILL \$pid; exit 3; fi
wait \$pid
INNER
  chmod +x session.sh
  printf '%s' "$settings" > ZOL_Viewer.ini
  # -noreset: the server stays up between the session's two viewers instead of
  # resetting, when it refuses connections for a moment, after the first.
  xvfb-run -a -s '-screen 0 2000x1100x24 -noreset' ./session.sh; status=$?
  [ "$status" -eq 0 ] || fail "on Xvfb (4/5: SIGTERM, 3: window destroyed): status $status"
  [ "$(cat ZOL_Viewer.ini)" = "$(printf '%s' "$settings")" ] || fail "on Xvfb: settings file changed"
fi

if command -v Xvfb >/dev/null; then
  # An X server of our own, on the first free display number.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 3>display.txt >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 1 100); do [ -s display.txt ] && break; sleep 0.1; done
  printf '%s' "$settings" > ZOL_Viewer.ini
  if [ -s display.txt ] && DISPLAY=":$(cat display.txt)" QT_QPA_PLATFORM=xcb start; then
    kill -TERM "$xpid"
    await_end "X server gone"
    [ "$status" -eq 1 ] || fail "X server gone: exit status $status (log: $(tr '\n' ' ' < viewer.log))"
    if grep -q "terminate called" viewer.log; then fail "X server gone: aborted"; fi
  else
    fail "X server gone: no X server or viewer"
  fi
  kill -KILL "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null
fi

[ "$failures" -eq 0 ] && echo "all passed"
exit "$failures"
