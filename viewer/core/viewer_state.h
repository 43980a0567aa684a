// SPDX-License-Identifier: MIT
// The words and buffers the viewer's threads share, as one object `viewer`.
// Flags and state words are single 32-bit atomics: each is written by one side
// (a request by the user-interface thread, a thread's state word by its
// thread) and read afresh on every test. Nothing here knows a window: workers report
// upward through the callbacks their owners install.
#pragma once

#include <atomic>
#include <cstdint>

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


    // ---- playback ----
    std::atomic<int32_t> playState{0};
};

extern ViewerState viewer;

}  // namespace zolviewer
