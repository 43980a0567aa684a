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
    void setFrameCount(int frames) { csvFrameCount = frames; }

    // User-interface thread: the next files are named after `baseName`; unless
    // an export runs, one starts with the frame count.
    void start(const std::string& baseName);

    // User-interface thread: ends a running export without its report.
    // Returns whether one ran.
    bool abort();

    bool active() const { return csvExportActive.load() != 0; }

    // The user-interface thread's handler of an export that ended on its own
    // (all frames written or a write failed); empty: none.
    void setEndedHandler(std::function<void()> handler) { endedHandler = std::move(handler); }

    // Display thread: writes the frame's file of the running export.
    void takeFrame(const LiveFrame& frame) override;

    std::atomic<int32_t> csvExportActive{0};
    std::atomic<int32_t> csvFramesLeft{1};
    std::atomic<int32_t> csvFrameCount{1};

private:
    // Whether the file was written; a file not written ends the export.
    bool writeCsvFrame(bool firstFrame, const LiveFrame& frame);
    void reportEnded();

    // Where the files go (set on the user-interface thread, read on the
    // display thread).
    std::mutex fileNameLock;
    std::string csvBaseName;
    // The files' numbering; display thread only.
    zolformats::CsvExport files;
    // User-interface thread only.
    std::function<void()> endedHandler;
};

}  // namespace zolviewer
