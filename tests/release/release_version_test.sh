#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# release_version_test.sh SOURCE ZOLCTL VIEWER PLUGIN PYTHONDIR LIBRARY: the
# release that zolctl, the viewer, the GStreamer plugin and the Python package
# report is the one of debian/changelog's top entry, as dpkg reads it (the
# version the Debian packages get); the library's own version, which the
# camera software reports as "API Version", stays beside it.
set -uo pipefail
source_dir="$1" zolctl="$2" viewer="$3" plugin="$4" python_dir="$5" library="$6"
command -v dpkg-parsechangelog >/dev/null || { echo "SKIP: dpkg-parsechangelog (dpkg-dev) is not installed"; exit 77; }
release="$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)" || exit 1
echo "debian/changelog: $release"
failed=0
# what | its version text | the pattern it must match (extended regex, whole line)
check() {
  if ! grep -Eqx -- "$3" <<<"$2"; then
    echo "FAIL: $1 says '$2', expected /$3/"
    failed=1
  else
    echo "ok: $1: $2"
  fi
}
r="${release//./\\.}"
check "zolctl --version" "$(ZOL_DEVICE=sim "$zolctl" --version)" "zolctl $r( \(library 1\.0\.1\.0\))?"
check "ZOL_Viewer --version" "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$viewer" --version)" \
  "ZOL_Viewer 1\.0\.1\.1 \(release $r\)"
if command -v gst-inspect-1.0 >/dev/null; then
  check "the plugin zol" "$(GST_REGISTRY="$(mktemp -u)" gst-inspect-1.0 "$plugin" | sed -n 's/^ *Version *//p')" "$r"
fi
# Debian's python3, for which the package is made (and NumPy installed).
python="$(command -v /usr/bin/python3 || command -v python3)"
check "zol.__version__" "$(PYTHONPATH="$python_dir" ZOL_API_LIBRARY="$library" "$python" -c 'import zol; print(zol.__version__)' 2>&1)" "$r"
# The library's own version is fixed, whatever the release.
check "zolctl status" "$(ZOL_DEVICE=sim "$zolctl" status | grep '^API Version')" "API Version 1\.0\.1\.0"
exit $failed
