// SPDX-License-Identifier: MIT
// The still picture: the next valid frame saved once to the requested file,
// as the chosen format asks: an uncompressed 24-bit BMP file of the capture
// picture (W x W, grey while the Calibration page is live), or the exact
// 12-bit samples of the same pixels as a 16-bit PNG or TIFF with the frame's
// time and the camera's parameter set (formats/still_picture.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "formats/file_format.h"
#include "imaging/frame_consumers.h"

namespace zolviewer {

class ExactMetadata;

class StillCapture : public FrameConsumer {
public:
    // The exact stills carry `metadata`, which outlives the capture.
    explicit StillCapture(const ExactMetadata& metadata) : metadata_(metadata) {}

    // User-interface thread: the next valid frame goes to `path` in `format`
    // (Bmp, Png or Tiff; anything else writes the BMP). A request not yet
    // served stays one request, for the path given last.
    void request(const std::string& path, zolformats::FileFormat format);

    // Where the next still goes (any thread).
    std::string fileName() const;

    // Display thread: saves the frame when a still is requested, and ends the
    // request. A file that could not be written goes to the log with the
    // reason; nothing else is reported.
    void takeFrame(const LiveFrame& frame) override;

    // From the request until the still's frame has been saved (any thread).
    bool pending() const { return pending_.load(); }

private:
    const ExactMetadata& metadata_;
    std::atomic<bool> pending_{false};
    // Where the next still goes (set on the user-interface thread, read on
    // the display thread).
    mutable std::mutex fileLock_;
    std::string fileName_;
    zolformats::FileFormat format_ = zolformats::FileFormat::Bmp;
};

}  // namespace zolviewer
