// SPDX-License-Identifier: MIT
// What the simulated camera spends making one frame of its moving scene (a
// new picture every frame, as at 60 frames per second), with the power-up
// registers and with the correction tables switched on, beside a memcpy of
// the frame's bytes in the same run. Every test and benchmark that streams
// pays this on the camera's frame thread.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "camera.h"
#include "frame_layout.h"
#include "image_pipeline.h"
#include "protocol/camera_protocol.h"

namespace {

// The registers and tables of a camera at power-up, read from one (whose own
// frame thread idles at one frame a second meanwhile).
struct PowerUp {
    std::vector<uint16_t> page0 = std::vector<uint16_t>(0x10000);
    PowerUp() {
        camsim::Options options;
        options.fps = 1;
        camsim::Camera cam(options);
        for (uint32_t a = 0; a < page0.size(); ++a) page0[a] = cam.reg(0, uint16_t(a));
    }
};

void renderFrames(benchmark::State& state, bool corrections) {
    PowerUp camera;
    std::vector<uint16_t>& page0 = camera.page0;
    if (corrections) {
        // Every pixel corrected by one step, ten pixels replaced.
        std::fill_n(page0.begin() + zolprotocol::reg::kFpnTable, zolprotocol::reg::kFpnTableLength, uint16_t(0x1111));
        for (int e = 0; e < 10; ++e) {
            page0[zolprotocol::reg::kDpTable0 + 2 * e] = uint16_t(20 + 15 * e);
            page0[zolprotocol::reg::kDpTable0 + 2 * e + 1] = uint16_t(30 + 10 * e);
        }
        page0[zolprotocol::reg::kFpnCorrection] = 1;
        page0[zolprotocol::reg::kDpCorrection] = 1;
    }
    camsim::ImagePipeline pipeline;
    pipeline.takeTables(page0.data(), {1, 1, 1});
    std::vector<uint8_t> frame(camsim::kFrameBytes);
    uint32_t step = 0;
    for (auto _ : state) {
        ++step;  // a new scene step every frame: nothing is reused
        pipeline.render(page0.data(), 0, camsim::Scene::Moving, step, step, frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * camsim::kFrameBytes);
}

void BM_SimFrame(benchmark::State& state) { renderFrames(state, false); }
void BM_SimFrameCorrected(benchmark::State& state) { renderFrames(state, true); }

void BM_MemcpyFrame(benchmark::State& state) {
    std::vector<uint8_t> from(camsim::kFrameBytes, 0x5A), to(camsim::kFrameBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * camsim::kFrameBytes);
}

BENCHMARK(BM_SimFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SimFrameCorrected)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
