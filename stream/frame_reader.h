// SPDX-License-Identifier: MIT
// The library's frame stream as a program reads it through the public
// interface: wait for the frame signal, collapse a backlog of signals into
// one, read the newest frame when the camera's frame index moved, and check
// it. zolctl, the GStreamer source and the viewer's display read frames this
// way, from the flat interface's default camera (after ZOL_Init) or from a
// camera handle of their own.
#pragma once

#include "ZOL_API_cameras.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <vector>

namespace zolstream {

// How a frame wait ended.
enum class FrameWait { Signalled, TimedOut, Stopped };

class FrameReader {
public:
    // Reads the default camera of the flat interface.
    FrameReader();
    // Reads the camera of `camera`, a handle open for the reader's lifetime.
    explicit FrameReader(ZOL_CAMERA* camera);

    // Waits up to `ms` for the next frame signal, then collapses a backlog
    // into it; false on time-out, without a frame signal (no ZOL_Init), or
    // when a signal handler interrupted the wait.
    bool waitSignal(int ms);
    // Waits up to `ms` for the next frame signal and collapses a backlog into
    // it; a stop asked for on `stop` ends the wait at once. Without a frame
    // signal (the library did not start) the time just passes, until a stop.
    FrameWait waitSignal(int ms, const std::stop_token& stop);
    // Takes every pending frame signal, so that a backlog collapses into one.
    void discardSignals();
    // Reads the newest frame if the library's frame index moved since the
    // last call: true with the frame (valid or not) in frame() and length().
    bool readNew();
    // Forgets the last index, so that the next readNew takes any frame.
    void restart() { lastIndex = -1; }

    const uint8_t* frame() const { return bytes.data(); }
    unsigned length() const { return frameLength; }
    // Whether the frame read is complete: the full length and the timing
    // words at both ends (checkFrame answers Valid).
    bool valid() const;
    // The camera's frame index as last read (counts the camera's frames).
    int index() const { return lastIndex; }
    // The camera's frame index now.
    int currentIndex() const;
    // The flat interface's frame index now.
    static int defaultIndex();

private:
    ZOL_CAMERA* camera = nullptr;  // null: the default camera
    void* semaphore = nullptr;
    std::vector<uint8_t> bytes;
    unsigned frameLength = 0;
    int lastIndex = -1;
    // Where the wait without a frame signal passes its time.
    std::mutex idleLock;
    std::condition_variable_any idle;
};

}  // namespace zolstream
