// The running viewer on the simulated camera at 120 frames per second, at
// 100 %, once live only and once recording from the menu, in the same run:
// process CPU time per displayed frame of each, the difference (what the
// recording adds per frame), the display rate from the viewer's own
// frame-rate texts and the encoded rate from the file (frames stored over
// the recording's time, and the rate the recorder wrote into the header).
// ZOL_BENCH_SECONDS sets the measured time of each run (default 6).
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
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

double liveMsPerFrame = -1;    // from the live-only run, which runs first
double liveOwnMsPerFrame = 0;  // the same, without the simulated camera's thread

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

void viewerRun(benchmark::State& state, bool record) {
    setenv("ZOL_DEVICE", kDevice, 1);
    BenchDialogs dialogs;
    zolviewer::setUserDialogs(&dialogs);
    zolviewer::startUp();
    auto* window = new zolviewer::MainWindow();
    window->show();
    zolviewer::TabPage* page = window->page(0);
    auto rates = [&](unsigned long* disp, unsigned long* usb) {
        return std::sscanf(page->frameRateLabel()->text().toLatin1().constData(), "fps DISP:%lu / USB:%lu", disp,
                           usb) == 2;
    };
    if (!connectedWithin(3000)) state.SkipWithError("camera did not open");
    serveEvents(2500);  // the stream settles; the first texts go by

    for (auto _ : state) {
        std::filesystem::remove(kRecording);
        QElapsedTimer recordingTime;
        if (record) {
            window->runCommand(zolviewer::kCmdVideoCapture);
            recordingTime.start();
            if (!zolviewer::viewer.videoCaptureActive.load()) state.SkipWithError("the recording did not start");
        }
        unsigned long sumDisp = 0, sumUsb = 0;
        int texts = 0;
        page->frameRateLabel()->clear();
        const double cpu0 = processCpuSeconds();
        const auto threads0 = threadCpu();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            unsigned long d = 0, u = 0;
            if (!rates(&d, &u)) return;
            sumDisp += d, sumUsb += u, ++texts;
            page->frameRateLabel()->clear();
        });
        poll.start(100);
        QTimer::singleShot(measuredSeconds() * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = processCpuSeconds() - cpu0;
        const auto threads1 = threadCpu();
        state.SetIterationTime(measuredSeconds());
        const double perFrame = sumDisp ? cpu * 1000.0 / double(sumDisp) : 0;
        const double ownPerFrame = sumDisp ? viewerCpuSeconds(threads0, threads1) * 1000.0 / double(sumDisp) : 0;
        const double dispPerSecond = texts ? double(sumDisp) / texts : 0;
        state.counters["displayed"] = double(sumDisp);
        state.counters["disp_fps"] = dispPerSecond;
        state.counters["cpu_ms_per_frame"] = perFrame;
        std::printf(
            "%s at 120 fps: %d texts, DISP %lu / USB %lu (%.1f displayed per second), %.3f ms CPU per "
            "displayed frame\n",
            record ? "recording" : "live only", texts, sumDisp, sumUsb, dispPerSecond, perFrame);
        printThreadShares(threads0, threads1, sumDisp);
        if (record) {
            window->runCommand(zolviewer::kCmdVideoCapture);
            const double seconds = double(recordingTime.elapsed()) / 1000.0;
            const AviFigures f = readAviFigures(kRecording);
            const double encodedPerSecond = double(f.frames) / seconds;
            const double headerRate = f.scale ? double(f.rate) / double(f.scale) : 0;
            state.counters["encoded_fps"] = encodedPerSecond;
            state.counters["header_fps"] = headerRate;
            std::error_code ignored;
            const double fileBytes = double(std::filesystem::file_size(kRecording, ignored));
            std::printf(
                "recording: %u frames stored in %.2f s = %.1f encoded per second (header rate %u/%u = %.2f); "
                "encoded / displayed = %.3f; %.0f bytes per frame\n",
                f.frames, seconds, encodedPerSecond, f.rate, f.scale, headerRate,
                dispPerSecond > 0 ? encodedPerSecond / dispPerSecond : 0.0, f.frames ? fileBytes / f.frames : 0.0);
            if (liveMsPerFrame >= 0) {
                state.counters["added_ms_per_frame"] = perFrame - liveMsPerFrame;
                state.counters["added_own_ms_per_frame"] = ownPerFrame - liveOwnMsPerFrame;
                std::printf("recording adds %.3f ms CPU per displayed frame (%.3f minus the live-only %.3f)\n",
                            perFrame - liveMsPerFrame, perFrame, liveMsPerFrame);
                std::printf(
                    "  of the viewer's own threads (without the simulated camera's %s): %.3f ms (%.3f minus "
                    "%.3f)\n",
                    kSimulatedCameraThread, ownPerFrame - liveOwnMsPerFrame, ownPerFrame, liveOwnMsPerFrame);
            }
        } else {
            liveMsPerFrame = sumDisp ? perFrame : -1;
            liveOwnMsPerFrame = ownPerFrame;
        }
    }
    window->close();
    delete window;
    zolviewer::shutDown();
    zolviewer::setUserDialogs(nullptr);
}

void BM_ViewerLive120(benchmark::State& state) { viewerRun(state, false); }
void BM_ViewerRecording120(benchmark::State& state) { viewerRun(state, true); }

}  // namespace

BENCHMARK(BM_ViewerLive120)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ViewerRecording120)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    pthread_setname_np(pthread_self(), "zol-ui");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char dir[] = "/tmp/zol_record_bench.XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) return 2;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
