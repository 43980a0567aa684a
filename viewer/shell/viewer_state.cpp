/*
 * Gives the shared words their single definition and starting values; these are all constants, so
 * they are in place before any dynamic initialiser or thread can read them.
 */
#include "shell/viewer_state.h"

namespace zolviewer {

AppVersion appVersion;
std::atomic<int32_t> windowMode{0};
std::atomic<int32_t> expertMode{0};
std::atomic<int32_t> monitorRun{0};
// Zero equals kThreadStarting, the value startDeviceMonitor sets again and waits to see replaced.
std::atomic<int32_t> monitorState{0};

std::atomic<MainWindow*> mainWindow{nullptr};
std::atomic<TabPage*> picturePage{nullptr};
std::atomic<TabPage*> calibrationPage{nullptr};
// The monitor polls the camera only while all three ready flags are nonzero.
std::atomic<int32_t> mainWindowReady{0};
std::atomic<int32_t> picturePageReady{0};
std::atomic<int32_t> calibrationPageReady{0};
// Plain ints, so unsynchronised access from two threads would be a data race.
int32_t pictureGroup = 0;
int32_t calibrationGroup = 0;

std::atomic<int32_t> usageLimitReached{0};
std::atomic<int32_t> cisEepromPresent{1};

std::atomic<TabPage*> livePage{nullptr};
std::atomic<int32_t> calibrationView{0};
std::atomic<int32_t> zoomIndex{0};
std::atomic<int32_t> showBoundaryPixels{0};
std::atomic<int32_t> displayRun{0};
std::atomic<int32_t> displayThreadState{0};
std::atomic<int32_t> rawDumpRequest{0};

// The atomic covers the pointer alone, not the bytes behind it.
std::atomic<uint8_t*> captureBuffer{nullptr};
std::mutex captureLock;
std::atomic<int32_t> captureBusy{0};
std::atomic<uint32_t> captureSeq{0};
std::atomic<int32_t> videoCaptureActive{0};
std::atomic<int32_t> captureRunning{0};
std::atomic<int32_t> stillCaptureRequest{0};
std::atomic<int32_t> csvExportActive{0};
std::atomic<int32_t> csvFramesLeft{0};
std::atomic<int32_t> csvFrameCount{1};

std::atomic<int32_t> playState{0};

}  // namespace zolviewer
