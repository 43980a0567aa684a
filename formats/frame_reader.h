// SPDX-License-Identifier: MIT
// The library's frame stream as a program reads it through the public
// interface: wait for the frame signal, collapse a backlog of signals into
// one, and read the newest frame when the library's frame index moved.
// zolctl and the GStreamer source read frames this way. Used after ZOL_Init.
#pragma once

#include <cstdint>
#include <vector>

namespace zolformats {

class FrameReader {
public:
    FrameReader();

    // Waits up to `ms` for the next frame signal, then collapses a backlog
    // into it; false on time-out, without a frame signal (no ZOL_Init), or
    // when a signal handler interrupted the wait.
    bool waitSignal(int ms);
    // Reads the newest frame if the library's frame index moved since the
    // last call: true with the frame (valid or not) in frame() and length().
    bool readNew();
    // Forgets the last index, so that the next readNew takes any frame.
    void restart() { lastIndex = -1; }

    const uint8_t* frame() const { return bytes.data(); }
    unsigned length() const { return frameLength; }
    // The library's frame index as last read (counts the camera's frames).
    int index() const { return lastIndex; }

private:
    void* semaphore = nullptr;
    std::vector<uint8_t> bytes;
    unsigned frameLength = 0;
    int lastIndex = -1;
};

}  // namespace zolformats
