# SPDX-License-Identifier: MIT
# Shared by the `zolctl serve` test scripts, sourced after zolctl_test_lib.sh:
# start_server and stop_server, with the server in $server, its port in
# $port and its stream's address in $url.
free_port() { python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])'; }

# start_server ARGS...: starts `zolctl serve --port PORT ARGS...` in the
# background and waits until it listens; sets $server, $port and $url.
start_server() {
  port="$(free_port)"
  url="rtsp://127.0.0.1:$port/zol"
  "$zolctl" serve --port "$port" "$@" >"$work/serve.out" 2>"$work/serve.err" &
  server=$!
  local i
  for ((i = 0; i < 100; i++)); do
    if grep -q "^serving rtsp://127.0.0.1:$port/zol" "$work/serve.out"; then return 0; fi
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  fail "zolctl serve $*: not listening on port $port; stderr: $(cat "$work/serve.err")"
  return 1
}

# stop_server: SIGTERM, then the server must end by itself with exit 0.
stop_server() {
  kill -TERM "$server"
  local i
  for ((i = 0; i < 100; i++)); do
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$server" 2>/dev/null; then
    fail "zolctl serve did not end within 10 s of SIGTERM"
    kill -KILL "$server"
  fi
  wait "$server"
  local rc=$?
  [ "$rc" = 0 ] || fail "zolctl serve ended with exit $rc after SIGTERM; stderr: $(cat "$work/serve.err")"
  server=""
}
