#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# command_line_test.sh VIEWER: --help and --version answer without a display
# (none of DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM) and exit 0.
set -uo pipefail
viewer="$1"
failed=0
# option | a line standard output must match (extended regex)
while IFS='|' read -r option pattern; do
  out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$viewer" "$option" 2>&1)"
  status=$?
  if [ "$status" != 0 ] || ! grep -Eqx -- "$pattern" <<<"$out"; then
    echo "FAIL: ZOL_Viewer $option: exit $status, output:"; echo "$out"
    failed=1
  fi
done <<'CASES'
--version|ZOL_Viewer [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+( \(release [0-9][0-9A-Za-z.+~]*\))?
--help|Usage: ZOL_Viewer \[QT-OPTIONS\]
-h|Usage: ZOL_Viewer \[QT-OPTIONS\]
CASES
exit $failed
