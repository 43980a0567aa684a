// SPDX-License-Identifier: MIT
// Several cameras in one process: 1, 2 and 4 simulated cameras, each on a
// camera handle of its own with a consumer thread of its own, at 60 and 240
// frames a second. Per camera: the CPU time the library's own threads
// (discovery and read) spend per frame, the frames the camera sent and those
// the library missed of them (sent but never counted in the handle's ring),
// and the frames the consumer copied. The one-camera rows are the figure the
// others are held against; a memcpy of one frame is the floor. The simulated
// cameras' frame threads run in the same process; their time is shown apart.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ZOL_API.h"
#include "ZOL_API_cameras.h"
#include "camera.h"
#include "transport/sim_transport.h"
#include "frame_copy_floor.h"
#include "thread_cpu.h"

namespace {

using zolbench::kFrame;
constexpr auto kMeasureTime = std::chrono::seconds(3);

using zolbench::kCameraThreads;
using zolbench::kLibraryThreads;
using zolbench::threadsCpuNs;

bool connectedWithin(ZOL_CAMERA* camera, int ms) {
    for (int i = 0; i < ms; ++i) {
        int s = 0;
        if (ZOL_CameraGetStatus(camera, &s) == 0 && s) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// state.range(0) cameras at state.range(1) frames a second.
void BM_Cameras(benchmark::State& state) {
    const int count = int(state.range(0));
    const int fps = int(state.range(1));
    struct Open {
        std::string serial;
        ZOL_CAMERA* handle = nullptr;
        camsim::Camera* camera = nullptr;
        uint32_t sentAtStart = 0;
        int indexAtStart = 0;
        long copied = 0;
    };
    std::vector<Open> cameras(static_cast<size_t>(count));
    bool ok = true;
    for (int k = 0; k < count; ++k) {
        Open& o = cameras[size_t(k)];
        o.serial = "SIMB" + std::to_string(k + 1);
        const std::string device = "sim:serial=" + o.serial + ",fps=" + std::to_string(fps);
        ok = ok && ZOL_OpenCamera(device.c_str(), &o.handle) == 0 && connectedWithin(o.handle, 3000);
        if (ok) o.camera = zol::transport::simCamera(o.serial);
        ok = ok && o.camera;
    }
    if (!ok) state.SkipWithError("a camera did not open");

    double libraryCpu = 0, cameraCpu = 0, seconds = 0;
    long sent = 0, counted = 0, copied = 0;
    for (auto _ : state) {
        if (!ok) break;
        // Counted from a frame boundary on: the index and the frames sent
        // are read together while nothing is on its way.
        for (Open& o : cameras) o.camera->stallStream(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (Open& o : cameras) {
            o.sentAtStart = o.camera->framesSent();
            ZOL_CameraGetIndex(o.handle, &o.indexAtStart);
            o.camera->stallStream(false);
        }
        const double cpuStart = threadsCpuNs(kLibraryThreads, kCameraThreads);
        const double cameraStart = threadsCpuNs(kCameraThreads);
        const auto wallStart = std::chrono::steady_clock::now();
        std::atomic<bool> stop{false};
        std::vector<std::thread> consumers;
        for (Open& o : cameras)
            consumers.emplace_back([&o, &stop] {
                std::vector<unsigned char> buf(kFrame);
                while (!stop.load()) {
                    if (ZOL_CameraWaitFrame(o.handle, 100) != 0) continue;
                    unsigned length = 0;
                    int index = 0;
                    if (ZOL_CameraGetFrame(o.handle, buf.data(), kFrame, &length, &index) == 0) ++o.copied;
                    benchmark::DoNotOptimize(buf.data());
                }
            });
        std::this_thread::sleep_for(kMeasureTime);
        // Each camera stops sending; what it sent is then counted.
        for (Open& o : cameras) o.camera->stallStream(true);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = true;
        for (std::thread& t : consumers) t.join();
        libraryCpu = threadsCpuNs(kLibraryThreads, kCameraThreads) - cpuStart;
        cameraCpu = threadsCpuNs(kCameraThreads) - cameraStart;
        for (Open& o : cameras) {
            int index = 0;
            ZOL_CameraGetIndex(o.handle, &index);
            sent += long(o.camera->framesSent() - o.sentAtStart);
            counted += long(index - o.indexAtStart);
            copied += o.copied;
            o.camera->stallStream(false);
        }
    }
    for (Open& o : cameras)
        if (o.handle) ZOL_CloseCamera(o.handle);
    if (!ok) return;
    state.counters["cameras"] = count;
    state.counters["fps"] = fps;
    state.counters["frames_per_s_per_camera"] = double(counted) / count / seconds;
    state.counters["lib_cpu_us_per_frame_per_camera"] = counted ? libraryCpu / double(counted) / 1000.0 : 0;
    state.counters["frames_sent"] = double(sent);
    state.counters["frames_missed"] = double(sent - counted);
    state.counters["frames_copied"] = double(copied);
    state.counters["sim_camera_cpu_us_per_frame"] = counted ? cameraCpu / double(counted) / 1000.0 : 0;
}

// The floor: copying one frame, which a consumer has to do at least.
void BM_MemcpyOneFrame(benchmark::State& state) { zolbench::copyOneFrame(state); }

}  // namespace

BENCHMARK(BM_MemcpyOneFrame);
BENCHMARK(BM_Cameras)
    ->ArgsProduct({{1, 2, 4}, {60, 240}})
    ->ArgNames({"cameras", "fps"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
