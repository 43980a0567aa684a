#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the project needs:
#   scripts/install-deps.sh run       building and running the library, the viewer, zolctl (with
#                                     serve), the GStreamer plugin and the Python package, and
#                                     what the README's examples use (scripts/run.sh)
#   scripts/install-deps.sh package   building the Debian packages and checking them (with run)
#   scripts/install-deps.sh [all]     everything: also the tests, benchmarks and fuzz targets (scripts/test.sh)
# Safe to run again: only missing packages are installed.
set -euo pipefail
set_name="${1:-all}"

run_packages=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev libgl-dev
  libturbojpeg0-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  libpng-dev libtiff-dev
  libusb-1.0-0-dev
  # Qt's configuration looks for XKB; icons and manual pages are made with these.
  libxkbcommon-dev librsvg2-bin help2man
  # The GStreamer plugin and zolctl serve, and the pipelines of the README:
  # gstreamer1.0-x for autovideosink's X window (only recommended by the good
  # plug-ins), gst-device-monitor-1.0 from plugins-base-apps, avenc_ffv1 from libav.
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstrtspserver-1.0-dev
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  gstreamer1.0-x gstreamer1.0-plugins-base-apps
  # The Python package, and ffmpeg/ffplay for the README's examples.
  python3 python3-numpy ffmpeg
)
package_packages=(
  dpkg-dev debhelper dh-python lintian desktop-file-utils
)
# The tests, benchmarks and fuzz targets.
packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  umockdev libumockdev-dev
  libyuv-dev ffmpeg
  xvfb xauth x11-utils imagemagick libxcb1-dev xdotool
  binutils
  clang libclang-rt-14-dev
  python3 python3-pytest python3-numpy
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  libgstrtspserver-1.0-dev
)

case "$set_name" in
  run) wanted=("${run_packages[@]}") ;;
  package) wanted=("${run_packages[@]}" "${package_packages[@]}") ;;
  all) wanted=("${run_packages[@]}" "${package_packages[@]}" "${packages[@]}") ;;
  *) echo "usage: scripts/install-deps.sh [run|package|all]" >&2; exit 2 ;;
esac

# One query for all of them: a second run is quick.
installed=" $( (dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${wanted[@]}" 2>/dev/null || true) |
  awk '$1 == "ii" { printf "%s ", $2 }')"
missing=()
for p in "${wanted[@]}"; do
  case "$installed" in *" $p "*) ;; *) missing+=("$p") ;; esac
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
