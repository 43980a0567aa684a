#include "shell/device_monitor.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ZOL_API.h"
#include "imaging/display_bitmap.h"
#include "shell/viewer_state.h"

namespace zolviewer {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);

std::thread monitorThreadHandle;
std::mutex wakeLock;
std::condition_variable wake;

bool windowsReady() {
    return mainWindowReady.load() && picturePageReady.load() && calibrationPageReady.load();
}

// Sleeps for `d` or until the stopper wakes the thread.
void pause(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> lock(wakeLock);
    wake.wait_for(lock, d, [] { return monitorRun.load() == 0; });
}

void monitorThread() {
    pthread_setname_np(pthread_self(), "zol-monitor");
    monitorState = kThreadRunning;
    int previous = 0;
    while (monitorRun.load()) {
        if (!windowsReady()) {
            pause(std::chrono::milliseconds(1));
            continue;
        }
        int status = 0;
        ZOL_GetStatus(&status);
        const bool connected = status & 1;
        const bool wasConnected = previous & 1;
        if (!connected && wasConnected) {
            // The camera went away: the live picture turns blue.
            showBlankPicture();
        }
        // The camera information, the read-back of both pages and the
        // usage-limit flag join this loop with the page controls.
        previous = status;
        pause(kPollInterval);
    }
    monitorState = kThreadEnded;
}

}  // namespace

void startDeviceMonitor() {
    if (monitorThreadHandle.joinable()) return;
    monitorState = kThreadStarting;
    monitorRun = 1;
    monitorThreadHandle = std::thread(monitorThread);
    while (monitorState.load() == kThreadStarting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void stopDeviceMonitor() {
    {
        std::lock_guard<std::mutex> lock(wakeLock);
        monitorRun = 0;
    }
    wake.notify_all();
    if (monitorThreadHandle.joinable()) monitorThreadHandle.join();
}

}  // namespace zolviewer
