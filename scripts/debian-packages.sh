#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages: builds them as users do (scripts/package.sh, into a
# folder outside the checkout), checks them with lintian,
# installs them with apt, tries the installed files on the simulated camera
# (zolctl status, the pkg-config demo program, the viewer's --version without
# a display, the Python package, the release version) and purges them again.
# They are purged at the end, also when a step fails; the .deb files stay in
# build-deb/ for the README's examples (scripts/readme-examples.sh). Needs root (apt).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
work="${TMPDIR:-/tmp}/zol-debian-packages"
packages=(libzol-api1 libzol-api-dev zol-tools zol-viewer python3-zol gstreamer1.0-zol)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

installed=0
cleanup() {
  local status=$?
  if [ "$installed" = 1 ]; then
    $SUDO apt-get purge -y "${packages[@]}" >/dev/null || status=1
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "-- scripts/package.sh"
rm -rf "$work"
mkdir -p "$work"
debs="$here/build-deb"
bash "$here/scripts/package.sh" "$debs" >"$work/package.log" 2>&1 || { cat "$work/package.log"; fail "scripts/package.sh"; }
grep -E '^dpkg-(gensymbols|shlibdeps): warning' "$debs/build.log" || true

echo "-- lintian"
lintian --fail-on error --display-info "$debs"/*.changes || fail "lintian reports an error"

echo "-- apt-get install ./*.deb"
installed=1
(cd "$debs" && $SUDO apt-get install -y ./*.deb) >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install"; }

echo "-- the installed files"
out="$(ZOL_DEVICE=sim /usr/bin/zolctl status)" || fail "zolctl status: $out"
grep -qx 'Camera: connected' <<<"$out" || fail "zolctl status: $out"
if readelf -d /usr/bin/zolctl /usr/bin/ZOL_Viewer | grep -Eq 'RPATH|RUNPATH'; then fail "installed programs carry a run path"; fi
# The packages' lists, not man: images without documentation leave /usr/share/man out.
for page in zol-tools:man1/zolctl.1.gz zol-viewer:man1/ZOL_Viewer.1.gz libzol-api1:man7/zol-api.7.gz; do
  files="$(dpkg -L "${page%%:*}")"  # whole: a "grep -q" on a pipe may end the writer early
  grep -q "/usr/share/man/${page#*:}$" <<<"$files" || fail "${page%%:*} holds no ${page#*:}"
done
out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/ZOL_Viewer --version)" || fail "ZOL_Viewer --version: $out"
echo "$out"
# shellcheck disable=SC2046
cc -o "$work/demo" "$here/tests/install/demo.c" $(pkg-config --cflags --libs zol-api)
out="$(ZOL_DEVICE=sim "$work/demo")" || fail "the demo program: $out"
grep -q 'connected 1, frame 0, 163216 bytes$' <<<"$out" || fail "the demo program: $out"
echo "demo: $out"
out="$(cd / && ZOL_DEVICE=sim /usr/bin/python3 -c 'import zol
with zol.Camera() as cam:
    print(cam.frame(timeout=1.0).shape)')" || fail "python3 zol: $out"
echo "python3 zol frame: $out"
out="$(ZOL_DEVICE=sim gst-launch-1.0 -q zolsrc num-buffers=5 ! video/x-raw,format=GRAY16_LE ! fakesink 2>&1)" ||
  fail "the installed GStreamer plugin: $out"
echo "gstreamer1.0-zol: 5 frames through zolsrc"
# One release: the packages' version is the one zolctl reports.
release="$(dpkg-query -W -f='${Version}' zol-tools)"
out="$(/usr/bin/zolctl --version)"
[[ "$out" == "zolctl $release"* ]] || fail "zolctl --version says '$out', the packages are $release"
echo "release $release: $out"
echo "Debian packages OK"
