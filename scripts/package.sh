#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages from one command: scripts/package.sh [OUTDIR] installs
# what building them needs (scripts/install-deps.sh package), builds them with
# dpkg-buildpackage from a copy of the tree (the checkout stays clean) and puts
# the .deb files, with their .changes and .buildinfo, into OUTDIR (default
# build-deb/ in the checkout). Then: apt-get install ./build-deb/*.deb
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mkdir -p "${1:-$here/build-deb}" && cd "${1:-$here/build-deb}" && pwd)"
# A fixed path outside the checkout, the same for every clone, so that the
# compiler cache finds the results of the last run (the build flags name it).
work="${TMPDIR:-/tmp}/zol-build-deb"
trap 'rm -rf "$work"' EXIT

bash "$here/scripts/install-deps.sh" package
source "$here/scripts/compiler-cache.sh"
unset CCACHE_BASEDIR  # the package is built in $work
rm -rf "$work"
mkdir -p "$work/zol"
# -h: a tree of links to the checkout (as the README examples' stage makes) is copied as files.
tar -C "$here" -h --exclude='./build*' --exclude=./.git --exclude='./obj-*' -cf - . | tar -C "$work/zol" -xf -
echo "== dpkg-buildpackage (log: $out/build.log)"
# No -dbgsym packages: ./*.deb is what users install.
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }noddebs"
if ! (cd "$work/zol" && dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1; then
  tail -60 "$out/build.log"
  echo "package.sh: dpkg-buildpackage failed (the whole log: $out/build.log)" >&2
  exit 1
fi
rm -f "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/
echo "== the packages, in $out:"
(cd "$out" && ls -1 ./*.deb)
