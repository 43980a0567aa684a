// SPDX-License-Identifier: MIT
// Playback of a 60 frames-per-second recording in the running viewer while
// the Calibration page shows the live picture of the simulated camera at
// 60 frames per second: the rate the pictures are handed over at, against
// the file's own (1.0 is exact), over ZOL_BENCH_SECONDS (default 10), and the
// live page's DISP figure meanwhile.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <filesystem>

#include "app/main_window.h"
#include "app/program.h"
#include "core/viewer_state.h"
#include "media_files.h"
#include "pages/playback.h"
#include "pages/tab_page.h"

namespace {

// Unset, zero, negative or non-numeric values all give 10, since atoi returns 0 for text that
// doesn't start with a number.
int measuredSeconds() {
    const char* s = getenv("ZOL_BENCH_SECONDS");
    const int n = s ? atoi(s) : 0;
    return n > 0 ? n : 10;
}

// Waits in a nested event loop rather than sleeping, so the viewer's timers and repaints on this
// thread go on meanwhile.
void serveEvents(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_Playback60WithLiveCalibration(benchmark::State& state) {
    const int seconds = measuredSeconds();
    const int fps = 60;
    // Three seconds longer than the measured time, 780 pictures for the default 10 s, so that the
    // file does not run out after the 0.5 s lead-in.
    if (!viewertest::writeAvi("rate.avi", 200, 200, (seconds + 3) * fps, fps,
                              {{20, 30, 220}, {30, 200, 40}, {210, 40, 30}})) {
        state.SkipWithError("could not write the recording");
        return;
    }
    setenv("ZOL_DEVICE", "sim:fps=60", 1);
    auto program = std::make_unique<zolviewer::Program>();
    auto* window = new zolviewer::MainWindow(*program);
    window->show();
    window->tabControl()->setCurrentIndex(1);
    zolviewer::TabPage* live = window->page(1);
    serveEvents(2500);  // the stream settles

    for (auto _ : state) {
        window->player().playFile("rate.avi");
        // Measuring starts once playback has passed 0.5 s, which keeps the start-up out of the
        // ratio; after 5 s it goes ahead regardless.
        QElapsedTimer wait;
        wait.start();
        while (window->player().playbackPositionSeconds() <= 0.5 && wait.elapsed() < 5000) serveEvents(5);
        unsigned long sumDisp = 0;
        int texts = 0;
        QTimer poll;
        // Runs on this thread, from within serveEvents, so the sums need no lock.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            unsigned long d = 0, u = 0;
            if (std::sscanf(live->frameRateLabel()->text().toLatin1().constData(), "fps DISP:%lu / USB:%lu", &d, &u) !=
                2)
                return;
            sumDisp += d, ++texts;
            // Clearing the label makes the next polls fail to parse until the viewer writes a new
            // text, so each text counts once.
            live->frameRateLabel()->clear();
        });
        poll.start(100);
        const double p0 = window->player().playbackPositionSeconds();
        QElapsedTimer clock;
        clock.start();
        serveEvents(seconds * 1000);
        const double p1 = window->player().playbackPositionSeconds();
        const double wall = double(clock.nsecsElapsed()) * 1e-9;
        poll.stop();
        window->player().stopPlayback();
        state.SetIterationTime(wall);
        // File seconds per wall second: 9.5 s played in 10 s gives 0.95.
        const double ratio = (p1 - p0) / wall;
        state.counters["rate_ratio"] = ratio;
        state.counters["live_disp_fps"] = texts ? double(sumDisp) / texts : 0;
        std::printf("playback: %.3f s of the file in %.3f s (ratio %.4f); Calibration page DISP %.1f fps\n", p1 - p0,
                    wall, ratio, texts ? double(sumDisp) / texts : 0.0);
    }
    window->close();
    // The window was built on a reference to the program, so it goes first.
    delete window;
    program.reset();
}

}  // namespace

// One pass, timed by the wall time handed to SetIterationTime.
BENCHMARK(BM_Playback60WithLiveCalibration)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    pthread_setname_np(pthread_self(), "zol-ui");
    // The final 0 keeps a platform already chosen in the environment; Qt reads it when
    // QApplication is built.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char dir[] = "/tmp/zol_playback_bench.XXXXXX";
    // mkdtemp fills in the X's in place, and the relative "rate.avi" then lands in this folder.
    if (!mkdtemp(dir) || chdir(dir) != 0) return 2;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
