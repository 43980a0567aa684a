#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets in their own clang tree and runs each for a
# bounded time: scripts/fuzz.sh [DIR [SECONDS]] (default build-fuzz, 20 s).
# Each starts from its corpus in fuzz/corpus/<target>/ (so inputs that once
# crashed, kept there, are tried again) and adds what it finds to a scratch
# copy. A crash stops the script with the input's file name: add that file to
# the corpus once the fault is fixed.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
dir="$(realpath -m "${1:-$here/build-fuzz}")"
seconds="${2:-20}"
targets=(fuzz_bos_descriptor fuzz_ms_os_20_set fuzz_ms_os_10 fuzz_device_selection fuzz_settings_file
         fuzz_setting_data fuzz_config_descriptor fuzz_avi_repair)

cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZOL_BUILD_FUZZ=ON \
  -DZOL_BUILD_VIEWER=OFF -DZOL_BUILD_BENCH=OFF -DZOL_WERROR=ON >/dev/null
cmake --build "$dir" -j"$(nproc)" --target zol_fuzzers

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$dir/crashes"
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$work/$t/cwd"
  log="$dir/$t.log"
  # The working directory is a scratch folder: the option parser creates state folders.
  if ! (cd "$work/$t/cwd" && "$dir/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
          -rss_limit_mb=1024 -artifact_prefix="$dir/crashes/$t-" \
          "$work/$t/corpus" "$here/fuzz/corpus/$t") >"$log" 2>&1; then
    tail -40 "$log"
    echo "$t: FAILED, input kept in $dir/crashes/" >&2
    exit 1
  fi
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
  corpus="$(grep -Eo 'corp: [0-9]+/[0-9]+[a-zA-Z]*' "$log" | tail -1)"
  printf '%-24s %10s runs, %8s exec/s, %s\n' "$t" "$execs" "$rate" "$corpus"
done
