#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# First run: installs what building and running needs (scripts/install-deps.sh
# run), builds the library, the viewer, zolctl (with serve), the GStreamer
# plugin and the Python package in build-run/ (no tests, benchmarks or fuzz
# targets), writes build-run/env.sh, which sets up a shell for them, and starts
# the viewer on the simulated camera (ZOL_DEVICE=sim unless another device is
# chosen). A second run builds only what changed. Needs a display: says how to
# get one and exits 1 without it.
# A build-run/ configured already keeps its options (scripts/readme-examples.sh
# links it to the tree scripts/test.sh has built).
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
build=build-run
echo "== installing the packages the build needs"
bash scripts/install-deps.sh run
source scripts/compiler-cache.sh
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "== configuring $build"
  cmake --no-warn-unused-cli -S "$here" -B "$build" -G Ninja -DZOL_BUILD_TESTS=OFF
fi
echo "== building the library, the viewer, zolctl, the GStreamer plugin and the Python package"
cmake --build "$build" -j"$(nproc)"

# build-run/env.sh: what a new shell needs for zolctl, GStreamer and Python.
abs="$(cd "$build" && pwd)"
env_file="$abs/env.sh"
cat >"$env_file.tmp" <<ENV
# Sourced by a shell (source $build/env.sh): zolctl on the PATH, the plugin
# zol for GStreamer, the Python package zol with its library, and the
# simulated camera unless ZOL_DEVICE chooses another. Written by scripts/run.sh.
export PATH="$abs/tools:\$PATH"
export GST_PLUGIN_PATH="$abs/gst\${GST_PLUGIN_PATH:+:\$GST_PLUGIN_PATH}"
export PYTHONPATH="$abs/python\${PYTHONPATH:+:\$PYTHONPATH}"
export ZOL_API_LIBRARY="$abs/api/libZOL_API.so.1"
export ZOL_DEVICE="\${ZOL_DEVICE:-sim}"
ENV
mv "$env_file.tmp" "$env_file"

# Without a session's runtime folder (a root shell, a container), Qt warns and
# makes one itself; a private one of ours keeps the first run quiet.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  runtime="${TMPDIR:-/tmp}/zol-runtime-$(id -u)"
  mkdir -p -m 700 "$runtime"
  if [ -L "$runtime" ] || [ ! -O "$runtime" ]; then runtime="$(mktemp -d)"; fi
  chmod 700 "$runtime"
  export XDG_RUNTIME_DIR="$runtime"
fi

export ZOL_DEVICE="${ZOL_DEVICE:-sim}"
echo "== zolctl, GStreamer's zolsrc and Python's zol in another shell, after:"
echo "   source $build/env.sh"
echo "== starting the viewer (ZOL_DEVICE=$ZOL_DEVICE)"
mkdir -p "$HOME/.zol"
cd "$HOME/.zol"   # the viewer keeps ZOL_Viewer.ini in its working directory
exec "$abs/viewer/ZOL_Viewer"
