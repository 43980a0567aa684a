// SPDX-License-Identifier: MIT
// Frame stream cost: frames per second through ZOL_GetFrame from the simulated
// camera and the CPU time the library's own threads (discovery and read)
// spend per frame, beside a memcpy of one frame as the floor. The simulated
// camera's frame thread runs in the same process; its time is shown apart.
#include <benchmark/benchmark.h>
#include <semaphore.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ZOL_API.h"
#include "frame_copy_floor.h"
#include "thread_cpu.h"

namespace {

using zolbench::kFrame;

using zolbench::kCameraThreads;
using zolbench::kLibraryThreads;
using zolbench::threadsCpuNs;

bool connectedWithin(int ms) {
    for (int i = 0; i < ms; ++i) {
        int s = 0;
        if (ZOL_GetStatus(&s) == 0 && s) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Consumes frames the way the viewer does: wait on the semaphore, drain it,
// copy the newest frame when the index moved.
void streamAt(benchmark::State& state, const char* fps) {
    std::string sel = std::string("sim:fps=") + fps;
    setenv("ZOL_DEVICE", sel.c_str(), 1);
    ZOL_Init();
    if (!connectedWithin(2000)) {
        state.SkipWithError("camera did not open");
        ZOL_Term();
        return;
    }
    ZOL_HANDLE h = nullptr;
    ZOL_GetDataSemaphoHandle(&h);
    sem_t* sem = static_cast<sem_t*>(h);
    std::vector<unsigned char> buf(kFrame);
    int last = -1;
    long frames = 0;
    const double cpuStart = threadsCpuNs(kLibraryThreads, kCameraThreads);
    const double cameraStart = threadsCpuNs(kCameraThreads);
    const auto wallStart = std::chrono::steady_clock::now();
    for (auto _ : state) {
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += 1;
        if (sem_timedwait(sem, &until) != 0) continue;
        while (sem_trywait(sem) == 0) {}
        int index = 0;
        ZOL_GetIndex(&index);
        if (index == last) continue;
        last = index;
        unsigned len = 0;
        if (ZOL_GetFrame(buf.data(), kFrame, &len) >= 0) ++frames;
        benchmark::DoNotOptimize(buf.data());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = threadsCpuNs(kLibraryThreads, kCameraThreads) - cpuStart;
    const double camera = threadsCpuNs(kCameraThreads) - cameraStart;
    ZOL_Term();
    unsetenv("ZOL_DEVICE");
    state.counters["frames_per_s"] = frames / seconds;
    state.counters["lib_cpu_us_per_frame"] = frames ? cpu / frames / 1000.0 : 0;
    state.counters["lib_cpu_percent_of_core"] = cpu / (seconds * 1e9) * 100.0;
    state.counters["sim_camera_cpu_us_per_frame"] = frames ? camera / frames / 1000.0 : 0;
}

void BM_Stream60(benchmark::State& state) { streamAt(state, "60"); }
void BM_StreamMax(benchmark::State& state) { streamAt(state, "1000"); }

// The floor: copying one frame, which ZOL_GetFrame has to do at least.
void BM_MemcpyOneFrame(benchmark::State& state) { zolbench::copyOneFrame(state); }

}  // namespace

BENCHMARK(BM_MemcpyOneFrame);
BENCHMARK(BM_Stream60)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamMax)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
