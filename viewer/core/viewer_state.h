// SPDX-License-Identifier: MIT
// The words and buffers the viewer's threads share, as one object `viewer`.
// Flags and state words are single 32-bit atomics: each is written by one side
// (a request by the user-interface thread, a thread's state word by its
// thread) and read afresh on every test. Nothing here knows a window: workers report
// upward through the callbacks their owners install.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace zolviewer {

// Thread state words: 0 starting, 1 running, 2 ended.
enum ThreadState : int32_t { kThreadStarting = 0, kThreadRunning = 1, kThreadEnded = 2 };

// Which page shows the live picture.
enum LivePage : int32_t { kNoLivePage = 0, kPictureLive = 1, kCalibrationLive = 2 };

struct ViewerState {
    // ---- camera state seen by the device monitor ----
    std::atomic<int32_t> usageLimitReached{0};

    // ---- live display ----
    std::atomic<int32_t> livePage{kNoLivePage};
    std::atomic<int32_t> calibrationView{0};
    std::atomic<int32_t> zoomIndex{0};
    std::atomic<int32_t> showBoundaryPixels{0};
    std::atomic<int32_t> displayThreadState{0};
    std::atomic<int32_t> rawDumpRequest{0};

    // ---- capture hand-over ----
    std::atomic<uint8_t*> captureBuffer{nullptr};  // kCaptureBufferBytes from start-up to the end
    std::mutex captureLock;                        // held while the capture picture is refreshed or encoded
    std::atomic<int32_t> captureBusy{0};
    std::atomic<uint32_t> captureSeq{0};
    std::atomic<int32_t> videoCaptureActive{0};
    std::atomic<int32_t> captureRunning{0};
    std::atomic<int32_t> stillCaptureRequest{0};
    std::atomic<int32_t> csvExportActive{0};
    std::atomic<int32_t> csvFramesLeft{0};
    std::atomic<int32_t> csvFrameCount{1};
    // Where the next still and the CSV export go (set on the user-interface
    // thread, read by the savers on the display thread).
    std::mutex fileNameLock;
    std::string stillFileName;
    std::string csvBaseName;

    // ---- playback ----
    // Temporary: a copy of the player's play state for the display thread,
    // written only by the player, until the display asks the player through
    // PlaybackStatus.
    std::atomic<int32_t> playState{0};
};

extern ViewerState viewer;

}  // namespace zolviewer
