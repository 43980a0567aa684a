#!/usr/bin/env bash
# zolctl_test.sh ZOLCTL VERSION: exit codes and what zolctl status prints, on
# the simulated camera; VERSION is the library's (major.minor.patch.tweak).
set -uo pipefail
zolctl="$1"
version="$2"
failed=0
# expected exit code | ZOL_DEVICE | arguments | a line standard output must hold
while IFS='|' read -r code device args line; do
  out="$(ZOL_DEVICE="$device" "$zolctl" $args 2>/dev/null)"
  got=$?
  if [ "$got" != "$code" ] || ! grep -qxF -- "$line" <<<"$out"; then
    echo "FAIL: ZOL_DEVICE=$device zolctl $args: exit $got (expected $code), output:"; echo "$out"
    failed=1
  fi
done <<CASES
0|sim|status|Camera: connected
0|sim|status|API Version $version
1|sim:present=/nonexistent/zol-camera|status|Camera: not connected
1|sim:present=/nonexistent/zol-camera|status|API Version $version
2|sim||
2|sim|frobnicate|
CASES
exit $failed
