#!/usr/bin/env bash
# Builds the project and starts the viewer on the simulated camera
# (ZOL_DEVICE=sim unless another device is chosen). Without the viewer it
# streams from the camera with zolctl.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
bash scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$here/build-ccache}"
bash scripts/build.sh build
export ZOL_DEVICE="${ZOL_DEVICE:-sim}"
if [ -x build/viewer/ZOL_Viewer ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No desktop display found (DISPLAY is not set); starting the viewer anyway." >&2
  fi
  mkdir -p "$HOME/.zol"
  cd "$HOME/.zol"   # the viewer keeps ZOL_Viewer.ini in its working directory
  exec "$here/build/viewer/ZOL_Viewer"
else
  "$here/build/tools/zolctl" status || true
  exec "$here/build/tools/zolctl" stream
fi
