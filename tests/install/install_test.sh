#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# install_test.sh BUILD_DIR TEST_DIR LIBDIR INCLUDEDIR BINDIR VERSION
# Installs BUILD_DIR into a temporary prefix, checks what users get, and
# builds and runs demo.c against it twice: through pkg-config and through
# find_package(ZOL_API). The demo runs on the simulated camera.
set -euo pipefail
build="$1" here="$2" libdir="$3" includedir="$4" bindir="$5"
version="$(printf '%08x' "$(( $6 ))")"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix/usr" >/dev/null
p="$prefix/usr"

# The public headers are the only headers.
headers="$(cd "$p" && find . -name '*.h' -o -name '*.hpp' | sort | tr '\n' ' ')"
[ "$headers" = "./$includedir/ZOL_API.h ./$includedir/ZOL_API_cameras.h " ] || fail "installed headers: $headers"

# The shared object carries the major version as its soname; the link chain is complete.
# The output is taken whole before it is searched: "grep -q" stops reading at
# its first match, and under pipefail the writer's SIGPIPE would fail the check.
headers=$(objdump -p "$p/$libdir/libZOL_API.so.1")
grep -Eq 'SONAME +libZOL_API\.so\.1$' <<<"$headers" || fail "no SONAME libZOL_API.so.1"
[ "$(readlink "$p/$libdir/libZOL_API.so")" = libZOL_API.so.1 ] || fail "libZOL_API.so does not link to the soname"
[ -x "$p/$bindir/zolctl" ] || fail "zolctl not installed"

expect_run() {
  local what="$1" program="$2" out
  out="$(ZOL_DEVICE=sim "$program")" || fail "$what: the demo failed: $out"
  [[ "$out" == "API Version $version, connected 1, frame 0, 163216 bytes" ]] || fail "$what: $out"
  echo "$what: $out"
}

# Through pkg-config.
cc_flags="$(PKG_CONFIG_PATH="$p/$libdir/pkgconfig" pkg-config --cflags --libs zol-api)"
# shellcheck disable=SC2086
cc -o "$prefix/demo_pc" "$here/demo.c" $cc_flags
LD_LIBRARY_PATH="$p/$libdir" expect_run pkg-config "$prefix/demo_pc"

# Through the CMake package (the imported target brings the run path along).
cmake -S "$here/consumer" -B "$prefix/consumer" -DCMAKE_PREFIX_PATH="$p" -DDEMO_SOURCE="$here/demo.c" >/dev/null
cmake --build "$prefix/consumer" >/dev/null
expect_run find_package "$prefix/consumer/demo"

# Installed zolctl finds the installed library by itself.
status=$(ZOL_DEVICE=sim "$p/$bindir/zolctl" status)
grep -q '^Camera: connected$' <<<"$status" || fail "installed zolctl status"
echo "install tree OK"
