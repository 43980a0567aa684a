// The device monitor: a background thread that watches the camera connection
// about ten times a second, once the main window and both pages are ready.
#pragma once

namespace zolviewer {

// Sets monitorRun, starts the thread and returns once it runs.
void startDeviceMonitor();
// Clears monitorRun and returns once the thread has ended.
void stopDeviceMonitor();

}  // namespace zolviewer
