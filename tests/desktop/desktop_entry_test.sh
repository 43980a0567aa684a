#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# desktop_entry_test.sh VALIDATOR RESOURCES: the desktop entry passes the
# validator without an error or a warning (some errors only print and still
# exit 0), and its icon is the one installed into the hicolor theme.
set -uo pipefail
validate="$1" resources="$2"
entry="$resources/zol_viewer.desktop"
failed=0
out="$("$validate" "$entry" 2>&1)"
status=$?
if [ "$status" != 0 ] || grep -Eq ': (error|warning):' <<<"$out"; then
  echo "FAIL: desktop-file-validate $entry: exit $status"; echo "$out"
  failed=1
fi
icon="$(sed -n 's/^Icon=//p' "$entry")"
if [ ! -f "$resources/$icon.svg" ]; then
  echo "FAIL: the entry's icon '$icon' is not resources/$icon.svg"
  failed=1
fi
exit $failed
