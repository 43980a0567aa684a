// SPDX-License-Identifier: MIT
// The raw frame's hand-over from the display thread to the video recorder
// (AVI and lossless alike): the newest valid frame, as the camera sent it,
// with its arrival and its view. The display thread copies each frame in;
// the recorder swaps the newest out and encodes it on its own thread, so
// neither waits for the other longer than a copy, and the two never touch
// the same buffer. A frame replaced before the recorder took it is not
// recorded: the recorder encodes only the newest.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "imaging/frame_consumers.h"

namespace zolviewer {

class NewestFrame : public FrameConsumer {
public:
    // `onNewFrame` is called on the display thread after each frame came in.
    explicit NewestFrame(std::function<void()> onNewFrame) : onNew(std::move(onNewFrame)) {}

    void takeFrame(const LiveFrame& frame) override;

    // How many frames came in so far.
    uint32_t count() const { return seq.load(); }

    struct Taken {
        uint32_t number = 0;  // count() when it came in
        std::chrono::system_clock::time_point arrival{};
        bool grey = false;  // shown grey
    };
    // Swaps the newest frame into *frame (whose old buffer is kept for the next).
    Taken take(std::vector<uint8_t>* frame);

private:
    std::function<void()> onNew;
    std::mutex lock;
    std::vector<uint8_t> bytes;
    Taken newest;
    std::atomic<uint32_t> seq{0};
};

}  // namespace zolviewer
