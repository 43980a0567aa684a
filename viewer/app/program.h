// SPDX-License-Identifier: MIT
// The program: what the viewer runs on, owned by one object that lives from
// start-up to shutdown, and the order in which it comes up and goes down.
// The main window gets it by reference and hands its parts down to the pages.
#pragma once

#include <cstdint>
#include <functional>

#include "app/device_monitor.h"
#include "pages/page_set.h"

namespace zolviewer {

struct AppVersion {
    uint16_t major = 0, minor = 0, build = 0, revision = 0;
};

class Program {
public:
    // Start-up: version, capture buffer, device library, device monitor,
    // display bitmap. Needs the QApplication.
    Program();
    // Shuts down unless shutDown ran already.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Shutdown after the main window has closed: display thread, display
    // bitmap, device monitor, then `terminateLibrary` (ZOL_Term), then the
    // capture buffer. Only the first call does anything.
    void shutDown(const std::function<void()>& terminateLibrary = {});

    AppVersion appVersion;
    // The pages while they exist, their parameter model and ready flags.
    PageSet pages;
    DeviceMonitor monitor{pages};

private:
    bool down_ = false;
};

// The program: start-up, the main window until it closes, shutdown. Returns 0.
int runViewer(int argc, char** argv);

}  // namespace zolviewer
