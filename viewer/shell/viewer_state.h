// Process-wide words and buffers shared by the viewer's threads. Flags and
// state words are single 32-bit atomics: each is written by one side (a run
// flag by the user-interface thread, a state word by its thread) and read
// afresh on every test.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace zolviewer {

class MainWindow;
class TabPage;

// Thread state words: 0 starting, 1 running, 2 ended.
enum ThreadState : int32_t { kThreadStarting = 0, kThreadRunning = 1, kThreadEnded = 2 };

struct AppVersion {
    uint16_t major = 0, minor = 0, build = 0, revision = 0;
};

// ---- start-up, settings ----
extern AppVersion appVersion;
extern std::atomic<int32_t> windowMode;
extern std::atomic<int32_t> expertMode;
extern std::atomic<int32_t> monitorRun;
extern std::atomic<int32_t> monitorState;

// ---- main window and pages (the pointers are touched on the user-interface
// thread only; workers compare them, never follow them) ----
extern std::atomic<MainWindow*> mainWindow;
extern std::atomic<TabPage*> picturePage;
extern std::atomic<TabPage*> calibrationPage;
extern std::atomic<int32_t> mainWindowReady;
extern std::atomic<int32_t> picturePageReady;
extern std::atomic<int32_t> calibrationPageReady;
extern int32_t pictureGroup;      // control group shown by the compact Picture page
extern int32_t calibrationGroup;  // control group shown by the compact Calibration page

// ---- camera state seen by the device monitor ----
extern std::atomic<int32_t> usageLimitReached;
// Whether the Calibration page's usage and save controls were last enabled
// for a sensor head with an initialised EEPROM (written by the monitor).
extern std::atomic<int32_t> cisEepromPresent;

// ---- live display ----
extern std::atomic<TabPage*> livePage;  // page whose picture control shows the live picture
extern std::atomic<int32_t> calibrationView;
extern std::atomic<int32_t> zoomIndex;
extern std::atomic<int32_t> showBoundaryPixels;
extern std::atomic<int32_t> displayRun;
extern std::atomic<int32_t> displayThreadState;
extern std::atomic<int32_t> rawDumpRequest;

// ---- capture hand-over ----
extern std::atomic<uint8_t*> captureBuffer;  // 123624 bytes from start-up to the end
extern std::mutex captureLock;               // held while the capture picture is refreshed or encoded
extern std::atomic<int32_t> captureBusy;
extern std::atomic<uint32_t> captureSeq;
extern std::atomic<int32_t> videoCaptureActive;
extern std::atomic<int32_t> captureRunning;
extern std::atomic<int32_t> stillCaptureRequest;
extern std::atomic<int32_t> csvExportActive;
extern std::atomic<int32_t> csvFramesLeft;
extern std::atomic<int32_t> csvFrameCount;

// ---- playback ----
extern std::atomic<int32_t> playState;

}  // namespace zolviewer
