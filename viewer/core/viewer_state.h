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

struct AppVersion {
    uint16_t major = 0, minor = 0, build = 0, revision = 0;
};

struct ViewerState {
    // ---- start-up, settings ----
    AppVersion appVersion;
    std::atomic<int32_t> windowMode{0};
    std::atomic<int32_t> expertMode{0};
    std::atomic<int32_t> monitorState{0};

    // ---- readiness of the main window and its pages ----
    std::atomic<int32_t> mainWindowReady{0};
    std::atomic<int32_t> picturePageReady{0};
    std::atomic<int32_t> calibrationPageReady{0};
    int32_t pictureGroup = 0;      // control group shown by the compact Picture page
    int32_t calibrationGroup = 0;  // control group shown by the compact Calibration page

    // ---- camera state seen by the device monitor ----
    // Whether the Calibration page's usage and save controls were last enabled
    // for a sensor head with an initialised EEPROM (written by the monitor).
    std::atomic<int32_t> cisEepromPresent{1};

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
    std::atomic<int32_t> playState{0};
};

extern ViewerState viewer;

}  // namespace zolviewer
