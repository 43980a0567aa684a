// SPDX-License-Identifier: MIT
// A frame consumer that keeps copies of the last frames the display thread
// served, so that a file written from one of them can be matched with its
// frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "imaging/frame_consumers.h"

namespace viewertest {

class FrameKeeper : public zolviewer::FrameConsumer {
public:
    explicit FrameKeeper(size_t count) : keep(count) {}
    void takeFrame(const zolviewer::LiveFrame& frame) override {
        std::lock_guard<std::mutex> g(lock);
        frames.emplace_back(frame.bytes, frame.bytes + frame.length);
        if (frames.size() > keep) frames.pop_front();
    }
    std::deque<std::vector<uint8_t>> taken() {
        std::lock_guard<std::mutex> g(lock);
        return frames;
    }

private:
    const size_t keep;
    std::mutex lock;
    std::deque<std::vector<uint8_t>> frames;
};

}  // namespace viewertest
