// SPDX-License-Identifier: MIT
#include "imaging/display_thread.h"

#include <semaphore.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <stop_token>
#include <vector>

#include "ZOL_API.h"
#include "common/worker_thread.h"
#include "core/viewer_state.h"
#include "imaging/display_bitmap.h"
#include "imaging/display_events.h"
#include "imaging/frame_consumers.h"
#include "imaging/frame_layout.h"
#include "imaging/frame_render.h"

namespace zolviewer {
namespace {

constexpr int kFrameWaitMs = 1000;
constexpr uint32_t kTextIntervalMs = 1000;

zolcommon::WorkerThread displayWorker("zol-display");

uint32_t tickMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

sem_t* frameSemaphore() {
    ZOL_HANDLE handle = nullptr;
    if (ZOL_GetDataSemaphoHandle(&handle) != 0) return nullptr;
    return static_cast<sem_t*>(handle);
}

// Takes every pending signal, so that a backlog collapses into one frame.
void drain(sem_t* sem) {
    for (int i = 0; i < 4096 && sem_trywait(sem) == 0; ++i) {}
}

std::atomic<FrameWait> lastWait{FrameWait::Signalled};

// Waits for the next signal. Without a semaphore (the library did not start)
// it just lets the time pass, until a stop.
FrameWait waitForFrame(sem_t* sem, int ms, const std::stop_token& stop) {
    const FrameWait outcome = [&] {
        if (!sem) return displayWorker.pause(std::chrono::milliseconds(ms)) ? FrameWait::TimedOut : FrameWait::Stopped;
        timespec until{};
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += ms / 1000;
        until.tv_nsec += long(ms % 1000) * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
        for (;;) {
            if (sem_clockwait(sem, CLOCK_MONOTONIC, &until) == 0) return FrameWait::Signalled;
            if (errno != EINTR) return FrameWait::TimedOut;
        }
    }();
    // Woken while a stop was asked for: the stop's own wake-up.
    const FrameWait result = outcome == FrameWait::Signalled && stop.stop_requested() ? FrameWait::Stopped : outcome;
    lastWait = result;
    return result;
}

int currentIndex() {
    int index = 0;
    ZOL_GetIndex(&index);
    return index;
}

void showFrameRateText(std::string text) {
    if (viewer.livePage.load() == kNoLivePage) return;
    reportFrameRateText(std::move(text));
}

// Shows a valid frame on the live page and hands it to every consumer, in
// their order. Returns whether the frame counts as shown.
bool processFrame(const uint8_t* frame, uint32_t length, int index, std::chrono::system_clock::time_point arrival) {
    const int z = zoomFactor(viewer.zoomIndex.load());
    const bool grey = viewer.calibrationView.load() != 0;
    const bool showBoundary = viewer.showBoundaryPixels.load() != 0;
    const int32_t page = viewer.livePage.load();
    // During a playback the Picture page's picture control is hidden behind
    // the video; the Calibration page keeps its live picture. A picture
    // nobody sees is not drawn.
    if (page != kNoLivePage && (viewer.playState.load() == 0 || page == kCalibrationLive)) {
        bool drawn = false;
        {
            std::lock_guard<std::mutex> lock(displayDrawLock);
            if (DisplayBitmap* bitmap = displayBitmap.load()) {
                bitmap->drawFrame(frame, z, grey, showBoundary);
                if (viewer.usageLimitReached.load()) bitmap->drawUsageWarning();
                bitmap->present();
                drawn = true;
            }
        }
        if (drawn) requestLiveRepaint();
    }

    if (viewer.rawDumpRequest.load()) {
        if (FILE* f = std::fopen(kRawDumpFileName, "wb")) {
            std::fwrite(frame, 1, length, f);
            std::fclose(f);
        }
        viewer.rawDumpRequest = 0;
    }

    serveFrameConsumers(LiveFrame{frame, length, grey, showBoundary, index, arrival});
    return page != kNoLivePage;
}

void displayLoop(const std::stop_token& stop) {
    sem_t* sem = frameSemaphore();
    // A stop wakes the frame wait now instead of when it times out (a camera
    // that sends nothing would hold the close for the whole wait); the loop
    // takes the extra signal as the end.
    const std::stop_callback wakeFrameWait(stop, [sem] {
        if (sem) sem_post(sem);
    });
    if (sem) drain(sem);

    std::vector<uint8_t> frame(kFrameBytes);
    uint32_t indexAtLastText = uint32_t(currentIndex());
    int64_t lastIndex = -1;
    uint32_t shownCount = 0;
    uint32_t lastTextTime = tickMs() - kTextIntervalMs;  // the first text goes out at once
    showBlankPicture();

    while (!stop.stop_requested()) {
        const uint32_t now = tickMs();
        if (now - lastTextTime >= kTextIntervalMs) {
            lastTextTime = now;
            const uint32_t counter = uint32_t(currentIndex());
            showFrameRateText(frameRateText(shownCount, usbFigure(counter, indexAtLastText, shownCount)));
            indexAtLastText = counter;
            shownCount = 0;
        }
        if (waitForFrame(sem, kFrameWaitMs, stop) != FrameWait::Signalled) continue;
        drain(sem);
        const int index = currentIndex();
        if (index == lastIndex) continue;
        lastIndex = index;

        unsigned int length = 0;
        if (ZOL_GetFrame(frame.data(), kFrameBytes, &length) == -1) continue;
        const auto arrival = std::chrono::system_clock::now();
        if (checkFrame(frame.data(), length) != 0) continue;
        if (processFrame(frame.data(), length, index, arrival)) ++shownCount;
    }
    viewer.displayThreadState = kThreadEnded;
}

}  // namespace

uint32_t usbFigure(uint32_t counter, uint32_t counterAtLastText, uint32_t shownCount) {
    const uint32_t usb = counter - counterAtLastText;
    return usb > 100 ? shownCount : usb;
}

std::string frameRateText(uint32_t shown, uint32_t usb) {
    char text[64];
    std::snprintf(text, sizeof text, "fps DISP:%lu / USB:%lu", static_cast<unsigned long>(shown),
                  static_cast<unsigned long>(usb));
    return text;
}

void startDisplayThread() {
    if (displayWorker.running()) return;  // one display thread at a time
    viewer.displayThreadState = kThreadStarting;
    displayWorker.start([] { viewer.displayThreadState = kThreadRunning; },
                        [](std::stop_token stop) { displayLoop(stop); });
}

void stopDisplayThread() { displayWorker.stop(); }

FrameWait lastFrameWait() { return lastWait.load(); }

}  // namespace zolviewer
