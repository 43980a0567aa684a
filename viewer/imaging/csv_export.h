// SPDX-License-Identifier: MIT
// The numeric export of the Calibration page: one CSV file of 12-bit luma
// values per frame, named after the chosen base name with "_001" upward, for
// as many frames as the page's frame count asks. The display thread writes
// the files; the export ends when its count is done, when a file could not be
// written (the log tells which file and why) or when the Calibration page is
// not live, and then reports that it ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "formats/csv_writer.h"
#include "imaging/frame_consumers.h"

namespace zolviewer {

class CsvExport : public FrameConsumer {
public:
    // User-interface thread: the frames the next export writes (1..100, as
    // the Calibration page's field gives them).
    void setFrameCount(int frames) { frameCount_ = frames; }

    // User-interface thread: the next files are named after `baseName`; unless
    // an export runs, one starts with the frame count.
    void start(const std::string& baseName);

    // User-interface thread: ends a running export without its report.
    // Returns whether one ran.
    bool abort();

    bool active() const { return active_.load(); }
    // The frames the next export writes; the frames the running one has
    // still to write (any thread).
    int frameCount() const { return frameCount_.load(); }
    int framesLeft() const { return framesLeft_.load(); }

    // The user-interface thread's handler of an export that ended on its own
    // (all frames written or a write failed); empty: none.
    void setEndedHandler(std::function<void()> handler) { endedHandler_ = std::move(handler); }

    // Display thread: writes the frame's file of the running export.
    void takeFrame(const LiveFrame& frame) override;

private:
    // Whether the file was written; a file not written ends the export.
    bool writeCsvFrame(bool firstFrame, const LiveFrame& frame);
    void reportEnded();

    // Where the files go (set on the user-interface thread, read on the
    // display thread).
    std::mutex baseNameLock_;
    std::string baseName_;
    std::atomic<bool> active_{false};
    std::atomic<int32_t> framesLeft_{1};
    std::atomic<int32_t> frameCount_{1};
    // The files' numbering; display thread only.
    zolformats::CsvFileSeries files_;
    // User-interface thread only.
    std::function<void()> endedHandler_;
};

}  // namespace zolviewer
