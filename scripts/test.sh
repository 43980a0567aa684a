#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything and runs every test: the normal build (all tests), the
# README's command blocks (scripts/readme-examples.sh), the Debian packages (built, installed, tried and purged), the tests under
# AddressSanitizer+UndefinedBehaviorSanitizer, the library, simulated-camera
# and USB tests under ThreadSanitizer (Qt is not built for it), and the fuzz
# targets of the parsers, each for a bounded time.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
bash scripts/install-deps.sh

# The compiler cache stays outside the checkout, in ccache's own default
# folder (or CCACHE_DIR), shared by the four trees, the Debian package build and
# every clone: a clean clone on a machine that has run the tests before builds
# mostly from it. Paths below the checkout are hashed relative to it.
source scripts/compiler-cache.sh
export QT_QPA_PLATFORM=offscreen

echo "== normal build and all tests"
bash scripts/build.sh build -DZOL_WERROR=ON -DZOL_BUILD_TESTS=ON
ctest --test-dir build --output-on-failure -j2 --timeout 300

echo "== Debian packages: build, lintian, install, try the installed files, purge"
bash scripts/debian-packages.sh

echo "== the README's examples, on the tree and the packages just built"
bash scripts/readme-examples.sh README.md build

lib_only=(-DZOL_BUILD_VIEWER=OFF -DZOL_BUILD_BENCH=OFF)

echo "== library and viewer tests under AddressSanitizer + UndefinedBehaviorSanitizer"
bash scripts/build.sh build-asan -DZOL_SANITIZE=address -DZOL_BUILD_BENCH=OFF -DZOL_WERROR=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j2 --timeout 600

echo "== library tests under ThreadSanitizer"
bash scripts/build.sh build-tsan -DZOL_SANITIZE=thread -DZOL_WERROR=ON "${lib_only[@]}"
# ThreadSanitizer needs a fixed address-space layout on kernels with high ASLR entropy.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  setarch "$(uname -m)" -R ctest --test-dir build-tsan --output-on-failure -j2 --timeout 600

echo "== fuzz targets, 20 s each"
bash scripts/fuzz.sh build-fuzz 20

echo "== all tests passed"
