// SPDX-License-Identifier: MIT
#include "imaging/live_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "common/file_replacement.h"
#include "imaging/frame_layout.h"
#include "imaging/frame_render.h"

namespace zolviewer {
namespace {

constexpr int kFrameWaitMs = 1000;
constexpr uint32_t kTextIntervalMs = 1000;

uint32_t tickMs() {
    using namespace std::chrono;
    // The steady clock ignores changes of the wall time; cut to 32 bits the count wraps after
    // about 49.7 days, so only differences of two readings mean anything.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

LiveSession::~LiveSession() {
    stopDisplayThread();
    deleteDisplayBitmap();
}

void LiveSession::startDisplayThread() {
    if (displayWorker_.running()) return;  // one display thread at a time
    // Set before the start, because a later store could overwrite the state the thread writes
    // itself.
    displayThreadState_ = kThreadStarting;
    displayWorker_.start([this] { displayThreadState_ = kThreadRunning; },
                         [this](std::stop_token stop) { displayLoop(stop); });
}

void LiveSession::stopDisplayThread() { displayWorker_.stop(); }

void LiveSession::releaseLivePage(LivePage page) {
    LivePage expected = page;
    // If the Picture page lets go after the Calibration page has set kCalibrationLive, the
    // comparison fails and the Calibration page stays live.
    livePage_.compare_exchange_strong(expected, kNoLivePage);
}

void LiveSession::registerFrameConsumer(FrameConsumer* consumer) {
    std::lock_guard<std::mutex> lock(consumersLock_);
    // Null and repeated registrations are ignored, so a consumer gets each frame once.
    if (consumer && std::find(consumers_.begin(), consumers_.end(), consumer) == consumers_.end())
        consumers_.push_back(consumer);
}

void LiveSession::unregisterFrameConsumer(FrameConsumer* consumer) {
    // serveFrameConsumers holds this lock through its whole round, so this waits for a running
    // takeFrame to finish; called from inside takeFrame it would lock the same mutex twice.
    std::lock_guard<std::mutex> lock(consumersLock_);
    consumers_.erase(std::remove(consumers_.begin(), consumers_.end(), consumer), consumers_.end());
}

// In the order they were registered.
void LiveSession::serveFrameConsumers(const LiveFrame& frame) {
    std::lock_guard<std::mutex> lock(consumersLock_);
    for (FrameConsumer* f : consumers_) f->takeFrame(frame);
}

void LiveSession::createDisplayBitmap() {
    std::lock_guard<std::mutex> lock(drawLock_);
    if (!bitmap_.load()) bitmap_.store(new DisplayBitmap());
}

void LiveSession::deleteDisplayBitmap() {
    std::lock_guard<std::mutex> lock(drawLock_);
    // Under the draw lock a drawing thread has either finished with the bitmap or finds null
    // afterwards.
    delete bitmap_.exchange(nullptr);
}

void LiveSession::showBlankPicture() {
    {
        std::lock_guard<std::mutex> lock(drawLock_);
        DisplayBitmap* bitmap = bitmap_.load();
        if (livePage_.load() == kNoLivePage || !bitmap) return;
        bitmap->fillBlue(kBitmapSide, kBitmapSide);  // the picture control's whole client area
        bitmap->present();
    }
    events_.requestLiveRepaint();
}

// Shows a valid frame on the live page and hands it to every consumer, in
// their order. Returns whether the frame counts as shown.
bool LiveSession::processFrame(const uint8_t* frame, uint32_t length, int index,
                               std::chrono::system_clock::time_point arrival) {
    // The view settings are read once per frame, so the picture and the consumers get the same
    // view even if a page changes them meanwhile.
    const int z = zoomFactor(zoomIndex_.load());
    const bool grey = calibrationView_.load();
    const bool showBoundary = showBoundaryPixels_.load();
    const LivePage page = livePage_.load();
    // During a playback the Picture page's picture control is hidden behind
    // the video; the Calibration page keeps its live picture. A picture
    // nobody sees is not drawn.
    const PlaybackStatus* playback = playback_.load();
    const bool covered = playback && playback->shown();
    // With a playback shown, kPictureLive skips the drawing and kCalibrationLive still draws; the
    // raw dump and the consumers get the frame either way.
    if (page != kNoLivePage && (!covered || page == kCalibrationLive)) {
        bool drawn = false;
        {
            std::lock_guard<std::mutex> lock(drawLock_);
            if (DisplayBitmap* bitmap = bitmap_.load()) {
                bitmap->drawFrame(frame, z, grey, showBoundary);
                if (usageLimitReached_.load()) bitmap->drawUsageWarning();
                bitmap->present();
                drawn = true;
            }
        }
        if (drawn) events_.requestLiveRepaint();
    }

    if (rawDumpRequest_.load()) {
        // Whole or not at all; a failure is not told.
        zolcommon::FileReplacement::replace(kRawDumpFileName,
                                            std::string_view(reinterpret_cast<const char*>(frame), length), nullptr);
        // Cleared after a failed write too, so one request makes one attempt.
        rawDumpRequest_ = false;
    }

    serveFrameConsumers(LiveFrame{frame, length, grey, showBoundary, index, arrival});
    // Any live page counts the frame as shown, even when a playback covers it and nothing was
    // drawn.
    return page != kNoLivePage;
}

void LiveSession::displayLoop(const std::stop_token& stop) {
    zolstream::FrameReader reader;
    reader.discardSignals();

    uint32_t indexAtLastText = uint32_t(zolstream::FrameReader::defaultIndex());
    uint32_t shownCount = 0;
    uint32_t lastTextTime = tickMs() - kTextIntervalMs;  // the first text goes out at once
    showBlankPicture();

    while (!stop.stop_requested()) {
        const uint32_t now = tickMs();
        // The unsigned difference stays right across the wrap: from 4294967000 to 704 it gives
        // 1000, and the text is due.
        if (now - lastTextTime >= kTextIntervalMs) {
            lastTextTime = now;
            const uint32_t counter = uint32_t(zolstream::FrameReader::defaultIndex());
            if (livePage_.load() != kNoLivePage)
                events_.reportFrameRateText(frameRateText(shownCount, usbFigure(counter, indexAtLastText, shownCount)));
            // Both baselines move on even without a live page, so the next text covers only its
            // own interval.
            indexAtLastText = counter;
            shownCount = 0;
        }
        // The timeout brings the loop round about once a second without frames, so the text keeps
        // coming; a stop leads back to the loop condition, which ends it.
        const zolstream::FrameWait wait = reader.waitSignal(kFrameWaitMs, stop);
        lastWait_ = wait;
        if (wait != zolstream::FrameWait::Signalled) continue;
        if (!reader.readNew()) continue;
        // Taken before the check and the drawing, so their duration does not shift the arrival
        // time.
        const auto arrival = std::chrono::system_clock::now();
        if (!reader.valid()) continue;
        if (processFrame(reader.frame(), reader.length(), reader.index(), arrival)) ++shownCount;
    }
    displayThreadState_ = kThreadEnded;
}

uint32_t usbFigure(uint32_t counter, uint32_t counterAtLastText, uint32_t shownCount) {
    // From 1000 to 1030 the growth is 30. After a restart from 1000 to 5 the subtraction wraps to
    // 4294966301, which is over 100, so the shown count stands in; exactly 100 is still accepted.
    const uint32_t usb = counter - counterAtLastText;
    return usb > 100 ? shownCount : usb;
}

std::string frameRateText(uint32_t shown, uint32_t usb) {
    // Two ten-digit numbers make 36 characters and the terminator, so the text always fits.
    char text[64];
    std::snprintf(text, sizeof text, "fps DISP:%lu / USB:%lu", static_cast<unsigned long>(shown),
                  static_cast<unsigned long>(usb));
    return text;
}

}  // namespace zolviewer
