#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A recording onto a real file system that fills up: mounts a small tmpfs and
# runs the viewer test that records onto it. Skips (77) where mounting is not
# permitted.
# Usage: full_disk_test.sh PATH_TO_viewer_tests [BYTES TEST]
#   (by default the AVI recording's test on 64 KiB)
set -u
tests="$(realpath "$1")"
folder="$(mktemp -d)"
bytes="${2:-65536}"
test="${3:-RecordingTest.RealFullDiskEndsTheRecordingAndTellsOnce}"
if ! mount -t tmpfs -o "size=$bytes" zol_full_disk "$folder" 2>/dev/null; then
  rmdir "$folder"
  echo "SKIP: cannot mount a tmpfs here"
  exit 77
fi
trap 'umount "$folder"; rmdir "$folder"' EXIT
ZOL_TEST_FULL_FOLDER="$folder" ZOL_TEST_FULL_BYTES="$bytes" \
  "$tests" --gtest_filter="$test"
status=$?
exit $status
