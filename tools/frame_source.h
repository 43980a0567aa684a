// SPDX-License-Identifier: MIT
// The camera's frames as zolctl's commands read them: the library's frame
// signal, the newest frame when it is a new one (the shared reader of
// formats/), and the check of a complete frame. Used after openCamera().
#pragma once

#include <chrono>

#include "stream/frame_reader.h"

namespace zolctl {

// A frame is valid when it has the full length and the timing words at both
// ends (zolformats::checkFrame answers Valid).
bool frameValid(const unsigned char* frame, unsigned length);

class FrameSource {
public:
    // Waits up to `ms` for the next frame signal, then collapses a backlog
    // into it; false on time-out or when a stop signal arrived.
    bool waitSignal(int ms) { return reader.waitSignal(ms); }
    // Reads the newest frame if the library's frame index moved since the
    // last call: true with the frame (valid or not) in frame() and length().
    bool readNew();
    // Waits up to `ms` for a new valid frame; false on time-out or a stop request.
    bool nextValid(int ms);

    const unsigned char* frame() const { return reader.frame(); }
    unsigned length() const { return reader.length(); }
    // The library's frame index as last read (counts the camera's frames).
    int index() const { return reader.index(); }
    // When the frame in frame() was read: the wall clock at its arrival here.
    std::chrono::system_clock::time_point arrival() const { return arrivalTime; }

private:
    zolstream::FrameReader reader;
    std::chrono::system_clock::time_point arrivalTime{};
};

}  // namespace zolctl
