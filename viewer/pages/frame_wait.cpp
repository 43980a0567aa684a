// SPDX-License-Identifier: MIT
#include "pages/frame_wait.h"

#include <chrono>
#include <thread>

#include "ZOL_API.h"
#include "imaging/frame_layout.h"

namespace zolviewer {

// Blocks the calling thread until the frame counter differs from its value at the call, then
// copies the newest frame and checks it. A set cancel flag wins over an expired limit, because it
// is tested first.
FrameWait waitForNewFrame(std::vector<uint8_t>& frame, const std::atomic<bool>& cancel, int limitMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    int a = 0, b = 0;
    ZOL_GetIndex(&a);
    ZOL_GetIndex(&b);
    while (b == a) {
        if (cancel.load()) return FrameWait::Cancelled;
        if (Clock::now() - start > std::chrono::milliseconds(limitMs)) return FrameWait::NoFrame;
        // A frame takes several milliseconds; polling faster gains nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ZOL_GetIndex(&b);
    }
    // Reached only once the counter has moved, so Cancelled and NoFrame leave the caller's buffer
    // as it was.
    frame.assign(kFrameBytes, 0);
    unsigned int length = 0;
    ZOL_GetFrame(frame.data(), kFrameBytes, &length);
    if (checkFrame(frame.data(), length) != zolformats::FrameCheck::Valid) return FrameWait::BadFrame;
    return FrameWait::Ok;
}

}  // namespace zolviewer
