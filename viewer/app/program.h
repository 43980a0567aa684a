// SPDX-License-Identifier: MIT
// The viewer's start-up and shutdown order.
#pragma once

#include <functional>

namespace zolviewer {

// Start-up: ready flags cleared, version, capture buffer, device library,
// device monitor, display bitmap. Needs the QApplication.
void startUp();

// Shutdown after the main window has closed: display thread, display bitmap,
// device monitor, then `terminateLibrary` (ZOL_Term), then the capture buffer.
void shutDown(const std::function<void()>& terminateLibrary = {});

// The program: start-up, the main window until it closes, shutdown. Returns 0.
int runViewer(int argc, char** argv);

}  // namespace zolviewer
