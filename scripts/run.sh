#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# First run: installs what building and running the viewer needs, builds the
# library, the viewer and zolctl (no tests, benchmarks or fuzz targets) in
# build-run/, and starts the viewer on the simulated camera (ZOL_DEVICE=sim
# unless another device is chosen). Needs a display: says how to get one and
# exits 1 without it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'MSG'
run.sh: no display to show the viewer on (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset).
Run it in a desktop session, or with a virtual X server:  xvfb-run -a bash scripts/run.sh
(package xvfb), or without a window at all:  QT_QPA_PLATFORM=offscreen bash scripts/run.sh
MSG
  exit 1
fi
echo "== installing the packages the build needs"
bash scripts/install-deps.sh run
source scripts/compiler-cache.sh
echo "== configuring build-run"
# ZOL_BUILD_GST: the GStreamer plugin is not needed to run the viewer.
cmake --no-warn-unused-cli -S "$here" -B build-run -G Ninja -DZOL_BUILD_TESTS=OFF -DZOL_BUILD_GST=OFF
echo "== building the library, the viewer and zolctl"
cmake --build build-run -j"$(nproc)" --target ZOL_Viewer zolctl
export ZOL_DEVICE="${ZOL_DEVICE:-sim}"
echo "== starting the viewer (ZOL_DEVICE=$ZOL_DEVICE); zolctl is build-run/tools/zolctl"
mkdir -p "$HOME/.zol"
cd "$HOME/.zol"   # the viewer keeps ZOL_Viewer.ini in its working directory
exec "$here/build-run/viewer/ZOL_Viewer"
