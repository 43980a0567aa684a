// SPDX-License-Identifier: MIT
#include "stream/frame_reader.h"

#include <semaphore.h>

#include <chrono>

#include "ZOL_API.h"
#include "common/semaphore_wait.h"
#include "formats/camera_frame.h"

namespace zolstream {

FrameReader::FrameReader() : bytes(zolformats::kFrameBytes) {
    ZOL_HANDLE handle = nullptr;
    if (ZOL_GetDataSemaphoHandle(&handle) == 0) semaphore = handle;
}

FrameReader::FrameReader(ZOL_CAMERA* camera_) : camera(camera_), bytes(zolformats::kFrameBytes) {
    ZOL_HANDLE handle = nullptr;
    if (ZOL_CameraGetDataSemaphore(camera, &handle) == 0) semaphore = handle;
}

void FrameReader::discardSignals() {
    sem_t* sem = static_cast<sem_t*>(semaphore);
    if (!sem) return;
    // Bounded, so that a signal posted faster than it is taken cannot hold the reader.
    for (int i = 0; i < 4096 && sem_trywait(sem) == 0; ++i) {}
}

bool FrameReader::waitSignal(int ms) {
    sem_t* sem = static_cast<sem_t*>(semaphore);
    if (!sem) return false;
    // A signal handler's interruption is a signal asking to stop.
    if (!zolcommon::waitForRelease(sem, ms, false)) return false;
    discardSignals();
    return true;
}

FrameWait FrameReader::waitSignal(int ms, const std::stop_token& stop) {
    sem_t* sem = static_cast<sem_t*>(semaphore);
    if (!sem) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::unique_lock<std::mutex> lock(idleLock);
        idle.wait_until(lock, stop, until, [] { return false; });
        // Like a frame wait, one that ran its time out timed out.
        return stop.stop_requested() && std::chrono::steady_clock::now() < until ? FrameWait::Stopped
                                                                                 : FrameWait::TimedOut;
    }
    // A stop wakes the wait now instead of when it times out (a camera that
    // sends nothing would hold the stop for the whole wait); the signal it
    // posts is taken as the stop.
    const std::stop_callback wake(stop, [sem] { sem_post(sem); });
    if (!zolcommon::waitForRelease(sem, ms, true)) return FrameWait::TimedOut;
    if (stop.stop_requested()) return FrameWait::Stopped;
    discardSignals();
    return FrameWait::Signalled;
}

int FrameReader::defaultIndex() {
    int index = 0;
    ZOL_GetIndex(&index);
    return index;
}

int FrameReader::currentIndex() const {
    if (!camera) return defaultIndex();
    int index = 0;
    ZOL_CameraGetIndex(camera, &index);
    return index;
}

bool FrameReader::readNew() {
    const int index = currentIndex();
    if (index == lastIndex) return false;
    frameLength = 0;
    if (!camera) {
        lastIndex = index;
        return ZOL_GetFrame(bytes.data(), unsigned(bytes.size()), &frameLength) >= 0;
    }
    // A handle tells which frame it copied.
    int copied = index;
    const bool read = ZOL_CameraGetFrame(camera, bytes.data(), unsigned(bytes.size()), &frameLength, &copied) >= 0;
    lastIndex = copied;
    return read;
}

bool FrameReader::valid() const { return zolformats::checkFrame(bytes.data(), frameLength) == zolformats::FrameCheck::Valid; }

}  // namespace zolstream
