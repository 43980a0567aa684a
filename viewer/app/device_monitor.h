// SPDX-License-Identifier: MIT
// The device monitor: a background thread that watches the camera connection
// about ten times a second, once the main window and both pages are ready.
// When a camera appears it fills the "Camera Info" panel, shows the versions
// and reads every page control back; while it stays it keeps the panel and the
// controls up to date and reads the usage-limit flag; when it goes the panel
// empties and the picture turns blue.
//
// The monitor never waits for the user-interface thread: what it writes into
// the pages is queued to that thread (ui_dispatch.h) and finds the pages
// afresh when it runs, so closing the window can always stop the monitor.
#pragma once

#include <cstdint>
#include <string>

namespace zolviewer {

class LiveSession;

// Starts the thread ("zol-monitor") and returns once it runs. It blanks the
// live picture of `live` and sets its usage-limit warning.
void startDeviceMonitor(LiveSession& live);
// Wakes the thread from its pause and returns once it has ended.
void stopDeviceMonitor();
// Monitor cycles completed since the program started (one per poll of a ready
// user interface); for watching the monitor's progress.
uint64_t deviceMonitorCycles();

// The camera-information steps of a monitor cycle (monitor thread).
void refreshCameraInfo();
void showVersions();
void clearCameraInfo();
void setUsageControlsEnabled(bool enable);

// "2.3 (B)": major (bits 7-4), minor (bits 3-0) and revision letter (bits 11-8)
// of the FPGA version word.
std::string fpgaVersionText(int word);
int fpgaMajor(int word);

}  // namespace zolviewer
