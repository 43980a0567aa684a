#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# zolctl_writes_test.sh ZOLCTL: what zolctl writes when the disk or standard
# output cannot take it, on the simulated camera.
# - A file written over a complete older one on a full disk (a file-size
#   limit, with SIGXFSZ ignored so that the write fails instead): exit 1, the
#   message names the file and the reason, the old file stays byte for byte
#   and nothing else is left in its folder.
# - Standard output that cannot be written (/dev/full): exit 1 and a message,
#   never a silent success.
# - dump - writes the frame to standard output, as dump FILE writes it.
set -uo pipefail
zolctl="$(realpath "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1  # a file named - would be made here, never in the caller's folder
export ZOL_DEVICE="sim:scene=still"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The old files: whole pictures, CSV and setting files from a run without a limit.
old="$work/old"
mkdir "$old"
for args in "snapshot $old/old.png" "snapshot $old/old.tif" "snapshot $old/old3.tif --frames 3" \
            "snapshot $old/old.bmp" "csv $old/c.csv --frames 1" "params save $old/old.zol" \
            "dump $old/old.dat"; do
  # shellcheck disable=SC2086
  "$zolctl" $args >/dev/null 2>"$work/err" || fail "zolctl $args (no limit): $(cat "$work/err")"
done

# limit (bytes a file may reach) | the file, as in $old | further arguments
while IFS='|' read -r limit file command extra; do
  folder="$work/case"
  rm -rf "$folder"; mkdir "$folder"
  cp -p "$old/$file" "$folder/$file"
  target="$folder/$file"
  [ "$command" = csv ] && target="$folder/c.csv"
  case "$command" in
    params) set -- params save "$target" ;;
    *) eval "set -- $command \"\$target\" $extra" ;;
  esac
  # The message goes through a pipe: the limit would cut a file short.
  (trap '' XFSZ; exec prlimit --fsize="$limit" "$zolctl" "$@" 2>&1 >/dev/null) | cat >"$work/err"
  code="${PIPESTATUS[0]}"
  what="zolctl $* (files up to $limit bytes)"
  [ "$code" = 1 ] || fail "$what: exit $code; $(cat "$work/err")"
  grep -qF "zolctl: cannot write $folder/$file: File too large" "$work/err" ||
    fail "$what: the message does not name the file and the reason: $(cat "$work/err")"
  cmp -s "$old/$file" "$folder/$file" || fail "$what: the old $file was changed"
  [ "$(ls -A "$folder")" = "$file" ] || fail "$what: left in the folder: $(ls -A "$folder" | tr '\n' ' ')"
done <<CASES
4096|old.png|snapshot|
4096|old.tif|snapshot|
300000|old3.tif|snapshot|--frames 3
4096|old.bmp|snapshot|
4096|c_001.csv|csv|--frames 2
16|old.zol|params|
4096|old.dat|dump|
CASES

# Standard output on a device that takes no byte: exit 1 and a message.
while IFS='|' read -r args; do
  eval "set -- $args"
  "$zolctl" "$@" >/dev/full 2>"$work/err"
  code=$?
  [ "$code" = 1 ] || fail "zolctl $args >/dev/full: exit $code; $(cat "$work/err")"
  grep -q "^zolctl: standard output could not be written" "$work/err" ||
    fail "zolctl $args >/dev/full said: '$(cat "$work/err")'"
done <<CASES
list
list --json
status
get "Black Level"
cameras
dump -
--version
CASES

# dump - to a pipe: the frame dump FILE writes. The still scene's frames
# differ from run to run only in their first row (the sequence stamp).
"$zolctl" dump "$work/frame.dat" 2>"$work/err" || fail "dump FILE: $(cat "$work/err")"
"$zolctl" dump - 2>"$work/err" | cat >"$work/piped.dat"
[ "${PIPESTATUS[0]}" = 0 ] || fail "dump - to a pipe: $(cat "$work/err")"
[ "$(stat -c %s "$work/piped.dat")" = "$(stat -c %s "$work/frame.dat")" ] ||
  fail "dump -: $(stat -c %s "$work/piped.dat") bytes, dump FILE $(stat -c %s "$work/frame.dat")"
cmp -s <(tail -c +809 "$work/piped.dat") <(tail -c +809 "$work/frame.dat") ||
  fail "dump - and dump FILE differ below the first row"
[ ! -e "$work/-" ] || fail "dump - made a file named -"

exit $failed
