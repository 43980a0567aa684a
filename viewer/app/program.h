// SPDX-License-Identifier: MIT
// The program: what the viewer runs on, owned by one object that lives from
// start-up to shutdown, and the order in which it comes up and goes down.
// The main window gets it by reference and hands its parts down to the pages.
#pragma once

#include <functional>

#include "app/play_state_status.h"
#include "imaging/live_session.h"

namespace zolviewer {

class Program {
public:
    // Start-up: ready flags cleared, version, capture buffer, device library,
    // device monitor, display bitmap. Needs the QApplication.
    Program();
    // Shuts down unless shutDown ran already.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Shutdown after the main window has closed: display thread, display
    // bitmap, device monitor, then `terminateLibrary` (ZOL_Term), then the
    // capture buffer. Only the first call does anything.
    void shutDown(const std::function<void()>& terminateLibrary = {});

    // The display thread, the frame consumers and the view settings.
    LiveSession& live() { return live_; }

private:
    bool down_ = false;
    PlayStateStatus playStatus_;
    LiveSession live_;
};

// The program: start-up, the main window until it closes, shutdown. Returns 0.
int runViewer(int argc, char** argv);

}  // namespace zolviewer
