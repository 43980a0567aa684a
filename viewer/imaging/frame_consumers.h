// SPDX-License-Identifier: MIT
// The consumers of live frames. After showing a valid frame (and writing a
// pending raw dump) the display thread serves them: it calls the registered
// consumers in the order they were registered, each with the frame. They run
// on the display thread, which the user-interface thread joins: none may wait
// for the user-interface thread; they report upward by queued callbacks.
#pragma once

#include <chrono>
#include <cstdint>

namespace zolviewer {

// A valid camera frame as the display thread took it, with the view settings
// it was shown with.
struct LiveFrame {
    const uint8_t* bytes;  // kFrameBytes bytes
    uint32_t length;
    bool grey;                                        // the Calibration page's view: grey pictures
    bool showBoundary;                                // the boundary pixels are shown
    int index = -1;                                   // the library's frame index
    std::chrono::system_clock::time_point arrival{};  // when the display thread took it
};

class FrameConsumer {
public:
    virtual ~FrameConsumer() = default;
    // Called on the display thread for every valid frame while registered.
    virtual void takeFrame(const LiveFrame& frame) = 0;
};

// The live session (live_session.h) keeps the registered consumers.

}  // namespace zolviewer
