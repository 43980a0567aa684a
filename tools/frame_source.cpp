// SPDX-License-Identifier: MIT
#include "frame_source.h"

#include <chrono>

#include "formats/camera_frame.h"
#include "zolctl_command.h"

namespace zolctl {

bool frameValid(const unsigned char* frame, unsigned length) {
    return zolformats::checkFrame(frame, length) == zolformats::FrameCheck::Valid;
}

bool FrameSource::readNew() {
    if (!reader.readNew()) return false;
    arrivalTime = std::chrono::system_clock::now();
    return true;
}

bool FrameSource::nextValid(int ms) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so signals that bring no new valid frame use up the same ms
    // instead of restarting the wait.
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!stopRequested()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        // A wait without a signal returns to the loop head, which checks for a stop request and
        // then for the deadline.
        if (!waitSignal(int(left))) continue;
        if (readNew() && reader.valid()) return true;
    }
    return false;
}

}  // namespace zolctl
