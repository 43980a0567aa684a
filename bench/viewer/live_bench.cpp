// SPDX-License-Identifier: MIT
// The running viewer on the simulated camera at 60 frames per second and
// 400 %: process CPU time per displayed frame and the DISP / USB ratio, read
// from the viewer's own frame-rate texts. Beside it, the floor: the same
// process streaming the same camera with a bare consumer (semaphore wait and
// frame copy, nothing shown), so the difference is the viewer's own cost.
// The viewer's own CPU per displayed frame is the viewer run's figure minus
// the floor, and the same without the simulated camera's frame thread on both
// sides; floor and viewer run alternately in pairs (ZOL_BENCH_PAIRS sets
// how many) and the median of the pairs is the figure. Every thread carries a name, so the
// per-thread figures say where the time goes ("zol-ui" is the user-interface
// thread). ZOL_BENCH_SECONDS sets the measured time of each run (default 6).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ZOL_API.h"
#include "app/main_window.h"
#include "app/program.h"
#include "pages/tab_page.h"
#include "viewer_bench_support.h"

namespace {

using namespace viewerbench;

constexpr const char* kDevice = "sim:fps=60";

// CPU per frame of one measured period: the whole process, and its threads
// without the simulated camera's.
struct Figures {
    double msPerFrame = -1;
    double threadsMsPerFrame = 0;
};

// The floor: the camera streamed to a bare consumer (semaphore wait and
// frame copy, nothing shown).
Figures streamOnly(benchmark::State& state) {
    Figures result;
    ZOL_Init();
    if (!connectedWithin(3000)) {
        state.SkipWithError("camera did not open");
        ZOL_Term();
        return result;
    }
    ZOL_HANDLE handle = nullptr;
    ZOL_GetDataSemaphoHandle(&handle);
    sem_t* sem = static_cast<sem_t*>(handle);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::atomic<bool> run{true};
    std::atomic<long> frames{0};
    const double cpu0 = processCpuSeconds();
    const auto threads0 = threadCpu();
    std::thread consumer([&] {
        pthread_setname_np(pthread_self(), "bench-consumer");
        std::vector<unsigned char> buf(163216);
        int last = -1;
        while (run) {
            timespec until{};
            clock_gettime(CLOCK_MONOTONIC, &until);
            until.tv_sec += 1;
            if (sem_clockwait(sem, CLOCK_MONOTONIC, &until) != 0) continue;
            while (sem_trywait(sem) == 0) {}
            int index = 0;
            ZOL_GetIndex(&index);
            if (index == last) continue;
            last = index;
            unsigned int length = 0;
            if (ZOL_GetFrame(buf.data(), unsigned(buf.size()), &length) != -1) ++frames;
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(measuredSeconds()));
    const double cpu = processCpuSeconds() - cpu0;
    const long n = frames.load();
    const auto threads1 = threadCpu();  // the consumer still among them
    run = false;
    consumer.join();
    if (n) {
        result.msPerFrame = cpu * 1000.0 / double(n);
        result.threadsMsPerFrame = viewerCpuSeconds(threads0, threads1) * 1000.0 / double(n);
    }
    std::printf("stream only: %ld frames, %.3f ms CPU per frame\n", n, n ? cpu * 1000.0 / double(n) : 0.0);
    printThreadShares(threads0, threads1, (unsigned long)n);
    ZOL_Term();
    return result;
}

// The viewer at 400 %, its event loop running as in the program.
Figures viewerLive(benchmark::State& state, double* displayedPerUsb) {
    Figures result;
    auto program = std::make_unique<zolviewer::Program>();
    auto* window = new zolviewer::MainWindow(*program);
    window->show();
    zolviewer::TabPage* page = window->page(0);
    QComboBox* zoom = page->zoomList();
    zoom->setCurrentIndex(2);
    emit zoom->activated(2);

    if (!connectedWithin(3000)) state.SkipWithError("camera did not open");
    serveEvents(2500);  // the stream settles; the first texts go by

    const MeasuredPeriod m = measureFrameTexts(page->frameRateLabel());
    if (m.displayed) {
        result.msPerFrame = m.msPerFrame();
        result.threadsMsPerFrame = m.threadsMsPerFrame();
    }
    *displayedPerUsb = m.usb ? double(m.displayed) / double(m.usb) : 0;
    std::printf(
        "viewer at 400 %% on '%s': %d texts, DISP %lu / USB %lu (ratio %.3f), %.3f ms CPU per displayed frame\n",
        qPrintable(QGuiApplication::platformName()), m.texts, m.displayed, m.usb, *displayedPerUsb, result.msPerFrame);
    printThreadShares(m);
    window->close();
    delete window;
    program.reset();
    return result;
}

// The floor and the viewer, alternately in pairs, so that both of a pair
// see the same machine; each pair's difference is the viewer's own CPU per
// displayed frame.
void BM_ViewerLive400BesideFloor(benchmark::State& state) {
    setenv("ZOL_DEVICE", kDevice, 1);
    std::vector<double> own, ownWithoutCamera, ratios;
    for (auto _ : state) {
        for (int pair = 0; pair < measuredPairs(); ++pair) {
            const Figures floor = streamOnly(state);
            double ratio = 0;
            const Figures viewer = viewerLive(state, &ratio);
            if (floor.msPerFrame < 0 || viewer.msPerFrame < 0) continue;
            std::printf("pair %d: viewer's own CPU per displayed frame %.3f ms (%.3f minus the stream-only %.3f); ",
                        pair + 1, viewer.msPerFrame - floor.msPerFrame, viewer.msPerFrame, floor.msPerFrame);
            std::printf("without the simulated camera's %s: %.3f ms (%.3f minus %.3f)\n\n", kSimulatedCameraThread,
                        viewer.threadsMsPerFrame - floor.threadsMsPerFrame, viewer.threadsMsPerFrame,
                        floor.threadsMsPerFrame);
            own.push_back(viewer.msPerFrame - floor.msPerFrame);
            // The simulated camera's frame thread stands in for the camera and
            // varies from run to run on a shared machine; without it on both
            // sides the difference is steadier.
            ownWithoutCamera.push_back(viewer.threadsMsPerFrame - floor.threadsMsPerFrame);
            ratios.push_back(ratio);
        }
        state.SetIterationTime(2.0 * measuredSeconds() * measuredPairs());
    }
    std::printf("viewer's own CPU per displayed frame at 400 %% on '%s': %s\n",
                qPrintable(QGuiApplication::platformName()), medianText(own).c_str());
    std::printf("  without the simulated camera's %s: %s\n", kSimulatedCameraThread,
                medianText(ownWithoutCamera).c_str());
    state.counters["own_ms_per_frame"] = median(own);
    state.counters["own_ms_per_frame_without_camera"] = median(ownWithoutCamera);
    state.counters["disp_per_usb"] = median(ratios);
}

}  // namespace

BENCHMARK(BM_ViewerLive400BesideFloor)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    pthread_setname_np(pthread_self(), "zol-ui");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char dir[] = "/tmp/zol_viewer_bench.XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) return 2;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
