// SPDX-License-Identifier: MIT
// The consumers of live frames. After showing a valid frame (and writing a
// pending raw dump) the display thread serves them, in this order: it builds
// the capture picture when a registered consumer wants it, then calls the
// still saver, the CSV export and the registered consumers, each with the
// frame. They run on the display thread, which the user-interface thread
// joins: none may wait for the user-interface thread; they report upward by
// queued callbacks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace zolviewer {

class DisplayEventQueue;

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
    // Whether the display thread should refresh the capture picture
    // (captureBuffer, under captureLock, unless captureBusy; captureSeq
    // counts the refreshes) before calling takeFrame.
    virtual bool wantsCapturePicture() const { return false; }
    // Called on the display thread for every valid frame while registered.
    virtual void takeFrame(const LiveFrame& frame) = 0;
};

// The live session (live_session.h) keeps the registered consumers.

// The savers of stills and CSV files, called for the next valid frame while a
// still is requested (stillCaptureRequest) or a CSV export runs
// (csvExportActive). Installed before the display thread starts; without a
// saver a still request is dropped and a CSV export ends.
struct FrameSavers {
    std::function<void(const LiveFrame& frame)> saveStill;
    std::function<int(bool firstFrame, const LiveFrame& frame)> writeCsvFrame;  // 0 written, -1 end the export
};
void installFrameSavers(FrameSavers savers);

// Display thread: serves the still saver and the CSV export with one valid
// frame, in that order; the end of an export is reported through `events`.
void serveFrameSavers(const LiveFrame& frame, DisplayEventQueue& events);

}  // namespace zolviewer
