// SPDX-License-Identifier: MIT
// Taking one new frame from the library's ring for a calibration procedure.
// Qt-free; runs on whichever thread asks.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace zolviewer {

enum class FrameWait {
    Ok,         // `frame` holds a checked frame of 163216 bytes
    NoFrame,    // the frame counter did not move within the limit: "capture error"
    BadFrame,   // the newest frame failed the frame check: "capture data error"
    Cancelled,  // `cancel` was set while waiting
};

inline constexpr int kFrameWaitLimitMs = 5000;

// Waits until the library's frame counter moves (at most `limitMs`), then
// copies the newest frame into `frame` and checks its size and timing words.
FrameWait waitForNewFrame(std::vector<uint8_t>& frame, const std::atomic<bool>& cancel,
                          int limitMs = kFrameWaitLimitMs);

}  // namespace zolviewer
