// SPDX-License-Identifier: MIT
// The live session: the display thread and what it runs on. The thread waits
// for each new camera frame, checks it, renders it into the display bitmap at
// the zoom, shows it on the live page, writes the frame-rate text once a
// second, and then feeds the raw dump and the frame consumers
// (frame_consumers.h), in that order. The session also holds the view
// settings the pages choose, the usage-limit warning the device monitor
// reads from the camera, and the reports to the user-interface thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "common/worker_thread.h"
#include "core/viewer_state.h"
#include "stream/frame_reader.h"
#include "imaging/display_bitmap.h"
#include "imaging/display_events.h"
#include "imaging/frame_consumers.h"
#include "imaging/playback_status.h"

namespace zolviewer {

// Which page shows the live picture.
enum LivePage : int32_t { kNoLivePage = 0, kPictureLive = 1, kCalibrationLive = 2 };

class LiveSession {
public:
    LiveSession() = default;
    // Ends the display thread, then drops the bitmap.
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // ---- view settings: set by the user-interface thread, read afresh by the display thread ----
    LivePage livePage() const { return livePage_.load(); }
    void setLivePage(LivePage page) { livePage_ = page; }
    // Ends the live picture of `page` unless another page has taken it since.
    void releaseLivePage(LivePage page);
    // The Calibration page's grey view.
    bool calibrationView() const { return calibrationView_.load(); }
    void setCalibrationView(bool grey) { calibrationView_ = grey; }
    // The zoom list's index (0 x1, 1 x2, 2 x4).
    int32_t zoomIndex() const { return zoomIndex_.load(); }
    void setZoomIndex(int32_t index) { zoomIndex_ = index; }
    bool showBoundaryPixels() const { return showBoundaryPixels_.load(); }
    void setShowBoundaryPixels(bool show) { showBoundaryPixels_ = show; }
    // Set by the user interface; the display thread writes the next frame
    // into kRawDumpFileName and clears it.
    bool rawDumpRequested() const { return rawDumpRequest_.load(); }
    void setRawDumpRequest(bool requested) { rawDumpRequest_ = requested; }
    // The sensor head reached its usage limit (written by the device monitor):
    // the warning lies over the live picture.
    bool usageLimitReached() const { return usageLimitReached_.load(); }
    void setUsageLimitReached(bool reached) { usageLimitReached_ = reached; }
    // The display thread's state word (written by the thread).
    ThreadState displayThreadState() const { return displayThreadState_.load(); }

    // Whether a playback covers the Picture page's live picture; null:
    // nothing plays. Set by the owner while no display thread runs.
    void setPlaybackStatus(const PlaybackStatus* status) { playback_ = status; }

    // Starts the thread ("zol-display") and returns once it has entered; does
    // nothing while it runs.
    void startDisplayThread();
    // Wakes the thread from its frame wait and returns once it has ended.
    void stopDisplayThread();
    // How the display thread's last frame wait ended.
    zolstream::FrameWait lastFrameWait() const { return lastWait_.load(); }

    // Any thread but the display thread inside a consumer. A consumer is
    // called from the next frame on; after unregisterFrameConsumer returns it
    // is called no more and may go.
    void registerFrameConsumer(FrameConsumer* consumer);
    void unregisterFrameConsumer(FrameConsumer* consumer);

    // The display bitmap, from start-up to the end of the program; null
    // outside that time (user-interface thread).
    void createDisplayBitmap();
    void deleteDisplayBitmap();
    DisplayBitmap* displayBitmap() const { return bitmap_.load(); }
    // Fills the live page's picture with blue and shows it; nothing without a
    // live page (any thread).
    void showBlankPicture();

    // What the display reports to the user-interface thread.
    DisplayEventQueue& events() { return events_; }

private:
    void displayLoop(const std::stop_token& stop);
    bool processFrame(const uint8_t* frame, uint32_t length, int index,
                      std::chrono::system_clock::time_point arrival);
    void serveFrameConsumers(const LiveFrame& frame);

    std::atomic<LivePage> livePage_{kNoLivePage};
    std::atomic<bool> calibrationView_{false};
    std::atomic<int32_t> zoomIndex_{0};
    std::atomic<bool> showBoundaryPixels_{false};
    std::atomic<bool> rawDumpRequest_{false};
    std::atomic<bool> usageLimitReached_{false};
    std::atomic<ThreadState> displayThreadState_{kThreadStarting};

    std::atomic<const PlaybackStatus*> playback_{nullptr};
    std::atomic<zolstream::FrameWait> lastWait_{zolstream::FrameWait::Signalled};

    std::mutex consumersLock_;  // held while the display thread serves them
    std::vector<FrameConsumer*> consumers_;

    std::atomic<DisplayBitmap*> bitmap_{nullptr};
    // Held while drawing into the bitmap and while deleting it, so that the
    // display thread and the device monitor never draw at the same time.
    std::mutex drawLock_;

    DisplayEventQueue events_;
    // Last, so that the thread has ended before what it uses goes.
    zolcommon::WorkerThread displayWorker_{"zol-display"};
};

// The USB figure of the frame-rate text: the growth of the frame counter,
// or the displayed count when the growth is implausible (over 100, as after
// the counter restarted with a reconnected camera).
uint32_t usbFigure(uint32_t counter, uint32_t counterAtLastText, uint32_t shownCount);
// "fps DISP:%lu / USB:%lu"
std::string frameRateText(uint32_t shown, uint32_t usb);

// The raw frame dump file, written into the working directory.
inline constexpr const char* kRawDumpFileName = "temp.dat";

}  // namespace zolviewer
