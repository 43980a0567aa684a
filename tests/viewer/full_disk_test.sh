#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A recording onto a real file system that fills up: mounts a small tmpfs and
# runs the viewer test that records onto it. Skips (77) where mounting is not
# permitted.
# Usage: full_disk_test.sh PATH_TO_viewer_tests
set -u
tests="$(realpath "$1")"
folder="$(mktemp -d)"
bytes=65536
if ! mount -t tmpfs -o "size=$bytes" zol_full_disk "$folder" 2>/dev/null; then
  rmdir "$folder"
  echo "SKIP: cannot mount a tmpfs here"
  exit 77
fi
trap 'umount "$folder"; rmdir "$folder"' EXIT
ZOL_TEST_FULL_FOLDER="$folder" ZOL_TEST_FULL_BYTES="$bytes" \
  "$tests" --gtest_filter=RecordingTest.RealFullDiskEndsTheRecordingAndTellsOnce
status=$?
exit $status
