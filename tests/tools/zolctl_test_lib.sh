# SPDX-License-Identifier: MIT
# Shared by the zolctl test scripts, sourced after they set $zolctl and $work:
# fail() records a failure, run() runs zolctl with a fresh trace in $trace.
trace="$work/trace.log"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# run EXPECTED_EXIT ARGS...: runs zolctl with a fresh trace; stdout in $out, stderr in $err.
run() {
  local expected="$1"; shift
  rm -f "$trace"
  ZOL_TRACE="$trace" "$zolctl" "$@" >"$work/out" 2>"$work/err"
  local got=$?
  out="$(cat "$work/out")"; err="$(cat "$work/err")"
  [ "$got" = "$expected" ] || fail "zolctl $*: exit $got (expected $expected); stderr: $err"
}
