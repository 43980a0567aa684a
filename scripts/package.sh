#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages from one command: scripts/package.sh [OUTDIR] installs
# what building them needs (scripts/install-deps.sh package), builds them with
# dpkg-buildpackage from a copy of the tree (the checkout stays clean) and puts
# the .deb files, with their .changes and .buildinfo, into OUTDIR (default
# build-deb/ in the checkout). Then: apt-get install ./build-deb/*.deb
# Packages that OUTDIR holds already from the very same tree (a hash of its
# files, written beside them) are kept, and nothing is built again.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mkdir -p "${1:-$here/build-deb}" && cd "${1:-$here/build-deb}" && pwd)"
# A fixed path outside the checkout, the same for every clone, so that the
# compiler cache finds the results of the last run (the build flags name it).
work="${TMPDIR:-/tmp}/zol-build-deb"
trap 'rm -rf "$work"' EXIT

bash "$here/scripts/install-deps.sh" package

# The tree as it is copied for the build, its names and contents: its hash
# tells whether the packages in OUTDIR were built from it. What the package
# build does not use (tests, benchmarks, fuzz targets, these scripts, the
# README) is not copied, so that it is not in the hash either.
tree() {
  local entries=()
  for entry in "$here"/* "$here"/.[!.]*; do
    case "$(basename "$entry")" in
      build*|.git|obj-*|tests|bench|fuzz|scripts|.ci|README.md) ;;
      *) entries+=("./$(basename "$entry")") ;;
    esac
  done
  tar -C "$here" -h "$@" "${entries[@]}"
}
hash="$(tree -c --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -f - | sha256sum | cut -d' ' -f1)"
if [ -f "$out/tree.sha256" ] && [ "$(cat "$out/tree.sha256")" = "$hash" ] && compgen -G "$out/*.deb" >/dev/null; then
  echo "== the packages in $out are built from this tree already:"
  (cd "$out" && ls -1 ./*.deb)
  exit 0
fi
source "$here/scripts/compiler-cache.sh"
unset CCACHE_BASEDIR  # the package is built in $work
rm -rf "$work"
mkdir -p "$work/zol"
# -h: a tree of links to the checkout (as the README examples' stage makes) is copied as files.
tree -cf - | tar -C "$work/zol" -xf -
echo "== dpkg-buildpackage (log: $out/build.log)"
# No -dbgsym packages: ./*.deb is what users install.
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }noddebs"
if ! (cd "$work/zol" && dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1; then
  tail -60 "$out/build.log"
  echo "package.sh: dpkg-buildpackage failed (the whole log: $out/build.log)" >&2
  exit 1
fi
rm -f "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo "$out/tree.sha256"
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/
echo "$hash" >"$out/tree.sha256"
echo "== the packages, in $out:"
(cd "$out" && ls -1 ./*.deb)
