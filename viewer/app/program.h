// SPDX-License-Identifier: MIT
// The program: what the viewer runs on, owned by one object that lives from
// start-up to shutdown, and the order in which it comes up and goes down.
// The main window gets it by reference and hands its parts down to the pages.
#pragma once

#include <cstdint>
#include <functional>

#include "app/device_monitor.h"
#include "imaging/csv_export.h"
#include "imaging/exact_metadata.h"
#include "imaging/live_session.h"
#include "imaging/still_capture.h"
#include "imaging/video_capture.h"
#include "pages/page_set.h"

namespace zolviewer {

struct AppVersion {
    uint16_t major = 0, minor = 0, build = 0, revision = 0;
};

class Program {
    // First, so that it comes up before and goes after what uses it.
    LiveSession live_;

public:
    // Start-up: version, the frame consumers (still capture, CSV export,
    // video capture) registered with the display, device library, device
    // monitor, display bitmap. Needs the QApplication.
    Program();
    // Shuts down unless shutDown ran already.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Shutdown after the main window has closed: display thread, the
    // recording's file, display bitmap, device monitor, then
    // `terminateLibrary` (ZOL_Term), then the frame consumers leave the
    // display. Only the first call does anything.
    void shutDown(const std::function<void()>& terminateLibrary = {});

    // The display thread, the frame consumers and the view settings.
    LiveSession& live() { return live_; }
    AppVersion appVersion;
    // The pages while they exist, their parameter model and ready flags.
    PageSet pages{live_};
    DeviceMonitor monitor{pages, live_};
    // What the exact files say about the program and the camera.
    ExactMetadata exactMetadata;
    // What the display thread does with the frames besides showing them.
    StillCapture stillCapture{exactMetadata};
    CsvExport csvExport;
    VideoCapture videoCapture{live_, exactMetadata};

private:
    bool down_ = false;
};

// The program: start-up, the main window until it closes, shutdown. Returns 0.
int runViewer(int argc, char** argv);

}  // namespace zolviewer
