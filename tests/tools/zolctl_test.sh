#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# zolctl_test.sh ZOLCTL VERSION RELEASE: exit codes, what zolctl status prints
# and the messages of a wrong call or a missing camera; VERSION is the
# library's (major.minor.patch.tweak), RELEASE the packages'. ZOL_DEVICE "-"
# leaves it unset.
set -uo pipefail
zolctl="$1"
version="$2"
release="$3"
version_line="zolctl $release"
[ "$release" = "$version" ] || version_line="zolctl $release (library $version)"
failed=0
err="$(mktemp)"
trap 'rm -f "$err"' EXIT
# expected exit code | ZOL_DEVICE | arguments | a line standard output must hold |
# a line standard error must hold | a text standard error must not hold
# The arguments are split into words on purpose.
# shellcheck disable=SC2086
while IFS='|' read -r code device args line errline noterr; do
  if [ "$device" = - ]; then
    out="$(env -u ZOL_DEVICE "$zolctl" $args 2>"$err")"
  else
    out="$(ZOL_DEVICE="$device" "$zolctl" $args 2>"$err")"
  fi
  got=$?
  if [ "$got" != "$code" ] || ! grep -qxF -- "$line" <<<"$out" ||
     { [ -n "$errline" ] && ! grep -qxF -- "$errline" "$err"; } ||
     { [ -n "$noterr" ] && grep -qF -- "$noterr" "$err"; }; then
    echo "FAIL: ZOL_DEVICE=$device zolctl $args: exit $got (expected $code), output:"; echo "$out"
    echo "standard error:"; cat "$err"
    failed=1
  fi
done <<CASES
0|sim|status|Camera: connected||
0|sim|status|API Version $version||
0|sim|--version|$version_line||
0|sim|--help|  --version                          the version of zolctl||
1|sim:present=/nonexistent/zol-camera|status|Camera: not connected||ZOL_DEVICE=sim
1|sim:present=/nonexistent/zol-camera|status|API Version $version||ZOL_DEVICE=sim
1|usb:serial=NONE|status|Camera: not connected|zolctl: no camera connected|ZOL_DEVICE=sim
1|usb|status|Camera: not connected|zolctl: ZOL_DEVICE=sim selects the simulated camera|
1|-|status|Camera: not connected|zolctl: ZOL_DEVICE=sim selects the simulated camera|
0|sim|cameras|SIM0001 sim||
1|none|cameras||zolctl: no camera found|ZOL_DEVICE=sim
1|-|cameras||zolctl: ZOL_DEVICE=sim selects the simulated camera|
1|usb:path=1-2.|cameras||ZOL_API: ZOL_DEVICE: malformed camera selection "usb:path=1-2." (expected usb:serial=SN or usb:path=BUS-PORT[.PORT...], e.g. usb:path=1-2.3)|
2|sim|cameras 1-2||zolctl: cameras takes no arguments|
2|sim|||usage: zolctl COMMAND [ARGUMENTS]   (zolctl COMMAND --help for more)|
2|sim|frobnicate||zolctl: unknown command 'frobnicate'; see zolctl --help|commands:
CASES

# An unknown command is one line, not the whole summary.
lines="$(ZOL_DEVICE=sim "$zolctl" frobnicate 2>&1 >/dev/null | wc -l)"
if [ "$lines" != 1 ]; then
  echo "FAIL: zolctl frobnicate printed $lines lines on standard error"
  failed=1
fi
exit $failed
