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

#include <array>
#include <atomic>
#include <cstdint>
#include <stop_token>
#include <string>

#include "common/worker_thread.h"
#include "core/viewer_state.h"
#include "pages/control_ids.h"

namespace zolviewer {

class LiveSession;
class PageSet;

class DeviceMonitor {
public:
    // The monitor writes into `pages` and waits for their ready flags; it
    // blanks the live picture of `live` and sets its usage-limit warning.
    // Both outlive it.
    DeviceMonitor(PageSet& pages, LiveSession& live);
    // Stops the thread.
    ~DeviceMonitor();
    DeviceMonitor(const DeviceMonitor&) = delete;
    DeviceMonitor& operator=(const DeviceMonitor&) = delete;

    // Starts the thread ("zol-monitor") and returns once it runs.
    void start();
    // Wakes the thread from its pause and returns once it has ended.
    void stop();
    // Monitor cycles completed since the monitor was made (one per poll of a
    // ready user interface); for watching the monitor's progress.
    uint64_t cycles() const { return cycles_.load(); }
    // The thread's state word (written by the thread).
    ThreadState threadState() const { return threadState_.load(); }

private:
    static constexpr int kInfoFields = ids::kCameraInfoHeadCount;  // the fields that come from the sensor head

    // The text last written into each of the fields 6101..6106 (monitor
    // thread only); an invalid entry differs from every text.
    struct ShownText {
        bool valid = false;
        std::string text;
    };

    bool windowsReady() const;
    void loop(const std::stop_token& stop);
    void forgetShownInfo();
    // Writes a field of the panel on both pages.
    void postInfoText(int field, std::string text);
    // The camera-information steps of a cycle.
    void refreshCameraInfo();
    void showVersions();
    void clearCameraInfo();
    void setUsageControlsEnabled(bool enable);

    PageSet& pages_;
    LiveSession& live_;
    std::atomic<uint64_t> cycles_{0};
    std::atomic<ThreadState> threadState_{kThreadStarting};
    std::array<ShownText, kInfoFields> cameraInfoShown_;
    // Last, so that it stops before the rest goes.
    zolcommon::WorkerThread worker_{"zol-monitor"};
};

// "2.3 (B)": major (bits 7-4), minor (bits 3-0) and revision letter (bits 11-8)
// of the FPGA version word.
std::string fpgaVersionText(int word);
int fpgaMajor(int word);

}  // namespace zolviewer
