# SPDX-License-Identifier: MIT
# Shared by the zolctl test scripts, sourced after they set $zolctl and $work:
# fail() records a failure, run() runs zolctl with a fresh trace in $trace,
# formats_set() lists the data formats that run set.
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

# The data formats the last run set, in order: writes of status entry 2
# (request 13, index 0002, the bytes 00 FORMAT 00).
formats_set() {
  [ -e "$trace" ] || return 0
  local hex
  for hex in $(awk '$1 == "CTRL" && $2 == "40" && $3 == "13" && $5 == "0002" { print substr($8, 3, 2) }' "$trace"); do
    printf '%d ' "$((16#$hex))"
  done
}
