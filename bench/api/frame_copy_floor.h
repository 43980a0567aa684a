// SPDX-License-Identifier: MIT
// The floor the library's frame benchmarks are held against: copying one
// camera frame, which any consumer of a frame has to do at least.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "protocol/camera_protocol.h"

namespace zolbench {

constexpr unsigned kFrame = zolprotocol::kFrameBytes;

inline void copyOneFrame(benchmark::State& state) {
    std::vector<unsigned char> src(kFrame, 1), dst(kFrame);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kFrame);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrame);
}

}  // namespace zolbench
