// SPDX-License-Identifier: MIT
// The running viewer on the simulated camera at 120 frames per second, at
// 100 %, live only and recording from the menu, alternately in pairs in one
// session: process CPU time per displayed frame of each, the difference of
// each pair (what the recording adds per frame) and its median, the display
// rate from the viewer's own frame-rate texts and the encoded rate from the
// file (frames stored over the recording's time, and the rate the recorder
// wrote into the header). ZOL_BENCH_PAIRS sets the number of pairs.
// ZOL_BENCH_SECONDS sets the measured time of each run (default 6), TMPDIR
// the folder the recording is written in (default /tmp).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ZOL_API.h"
#include "app/main_window.h"
#include "app/program.h"
#include "core/command_ids.h"
#include "core/user_dialogs.h"
#include "core/viewer_state.h"
#include "pages/tab_page.h"
#include "viewer_bench_support.h"

namespace {

using namespace viewerbench;

constexpr const char* kDevice = "sim:fps=120";
constexpr const char* kRecording = "bench.avi";

// Confirms every question and chooses the recording's file.
class BenchDialogs : public zolviewer::UserDialogs {
public:
    zolviewer::MessageAnswer message(QWidget*, const QString&, const QString&, zolviewer::MessageIcon,
                                     zolviewer::MessageButtons) override {
        return zolviewer::MessageAnswer::Ok;
    }
    std::optional<QString> chooseFile(QWidget*, const zolviewer::FileChoice&) override { return QString(kRecording); }
};

// The stored frame count and the rate of a recording's headers.
struct AviFigures {
    uint32_t frames = 0, rate = 0, scale = 0;
};

AviFigures readAviFigures(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    auto le32 = [&](size_t at) {
        return at + 4 <= b.size()
                   ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24
                   : 0u;
    };
    return AviFigures{le32(280), le32(132), le32(128)};  // dmlh total frames, strh rate and scale
}

// Serves the event loop for the measured time as the program does and
// prints the period's figures.
MeasuredPeriod measurePeriod(zolviewer::TabPage* page, const char* what) {
    const MeasuredPeriod p = measureFrameTexts(page->frameRateLabel());
    std::printf(
        "%s at 120 fps: %d texts, DISP %lu / USB %lu (%.1f displayed per second), %.3f ms CPU per displayed "
        "frame\n",
        what, p.texts, p.displayed, p.usb, p.displayedPerSecond(), p.msPerFrame());
    printThreadShares(p);
    return p;
}

// Live only and recording, alternately in one viewer session, so that both
// of a pair see the same machine; the difference of each pair is what the
// recording adds.
void BM_RecordingBesideLive120(benchmark::State& state) {
    setenv("ZOL_DEVICE", kDevice, 1);
    BenchDialogs dialogs;
    zolviewer::setUserDialogs(&dialogs);
    auto program = std::make_unique<zolviewer::Program>();
    auto* window = new zolviewer::MainWindow(*program);
    window->show();
    zolviewer::TabPage* page = window->page(0);
    if (!connectedWithin(3000)) state.SkipWithError("camera did not open");
    serveEvents(2500);  // the stream settles; the first texts go by

    std::vector<double> added, addedOwn, encodedOverDisplayed;
    for (auto _ : state) {
        for (int pair = 0; pair < measuredPairs(); ++pair) {
            const MeasuredPeriod live = measurePeriod(page, "live only");
            std::filesystem::remove(kRecording);
            window->runCommand(zolviewer::kCmdVideoCapture);
            QElapsedTimer recordingTime;
            recordingTime.start();
            if (!program->videoCapture.videoCaptureActive()) state.SkipWithError("the recording did not start");
            const MeasuredPeriod rec = measurePeriod(page, "recording");
            window->runCommand(zolviewer::kCmdVideoCapture);
            const double seconds = double(recordingTime.elapsed()) / 1000.0;
            // The capture thread completes the file after the stop.
            while (program->videoCapture.captureRunning()) serveEvents(5);

            const AviFigures f = readAviFigures(kRecording);
            const double encodedPerSecond = double(f.frames) / seconds;
            const double headerRate = f.scale ? double(f.rate) / double(f.scale) : 0;
            std::error_code ignored;
            const double fileBytes = double(std::filesystem::file_size(kRecording, ignored));
            const double ratio = rec.displayedPerSecond() > 0 ? encodedPerSecond / rec.displayedPerSecond() : 0.0;
            std::printf(
                "recording: %u frames stored in %.2f s = %.1f encoded per second (header rate %u/%u = %.2f); "
                "encoded / displayed = %.3f; %.0f bytes per frame\n",
                f.frames, seconds, encodedPerSecond, f.rate, f.scale, headerRate, ratio,
                f.frames ? fileBytes / f.frames : 0.0);
            std::printf("pair %d: recording adds %.3f ms CPU per displayed frame (%.3f minus %.3f); ", pair + 1,
                        rec.msPerFrame() - live.msPerFrame(), rec.msPerFrame(), live.msPerFrame());
            std::printf("without the simulated camera's %s: %.3f ms (%.3f minus %.3f)\n\n", kSimulatedCameraThread,
                        rec.threadsMsPerFrame() - live.threadsMsPerFrame(), rec.threadsMsPerFrame(),
                        live.threadsMsPerFrame());
            added.push_back(rec.msPerFrame() - live.msPerFrame());
            addedOwn.push_back(rec.threadsMsPerFrame() - live.threadsMsPerFrame());
            encodedOverDisplayed.push_back(ratio);
        }
        state.SetIterationTime(2.0 * measuredSeconds() * measuredPairs());
    }
    std::printf("recording adds per displayed frame: %s\n", medianText(added).c_str());
    std::printf("  without the simulated camera's %s: %s\n", kSimulatedCameraThread, medianText(addedOwn).c_str());
    state.counters["added_ms_per_frame"] = median(added);
    state.counters["added_own_ms_per_frame"] = median(addedOwn);
    state.counters["encoded_per_displayed"] = median(encodedOverDisplayed);
    window->close();
    delete window;
    program.reset();
    zolviewer::setUserDialogs(nullptr);
}

}  // namespace

BENCHMARK(BM_RecordingBesideLive120)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    pthread_setname_np(pthread_self(), "zol-ui");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The recording goes to $TMPDIR (default /tmp): the file system it is
    // written to is part of what is measured.
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/zol_record_bench.XXXXXX";
    char* dir = folder.data();
    if (!mkdtemp(dir) || chdir(dir) != 0) return 2;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
