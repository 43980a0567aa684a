// SPDX-License-Identifier: MIT
#include "imaging/frame_consumers.h"

#include <mutex>

#include "core/viewer_state.h"
#include "imaging/display_events.h"

namespace zolviewer {
namespace {

std::mutex saversLock;  // held while the savers are served
FrameSavers frameSavers;

// A requested still is saved from the next valid frame, once.
class StillSaver : public FrameConsumer {
public:
    void takeFrame(const LiveFrame& frame) override {
        if (viewer.stillCaptureRequest.load() != 1) return;
        if (frameSavers.saveStill) frameSavers.saveStill(frame);
        viewer.stillCaptureRequest = 0;
    }
};

// A running CSV export writes one file a frame until its count is done or a
// write fails; then it ends and reports so.
class CsvExport : public FrameConsumer {
public:
    explicit CsvExport(DisplayEventQueue& events) : events_(events) {}
    void takeFrame(const LiveFrame& frame) override {
        if (viewer.csvExportActive.load() != 1) return;
        const bool first = viewer.csvFramesLeft.load() == viewer.csvFrameCount.load();
        const int written = frameSavers.writeCsvFrame ? frameSavers.writeCsvFrame(first, frame) : -1;
        const int left = viewer.csvFramesLeft.fetch_sub(1) - 1;
        // The page may have aborted the export meanwhile; then it is not ours to end.
        int32_t active = 1;
        if ((left <= 0 || written != 0) && viewer.csvExportActive.compare_exchange_strong(active, 0))
            events_.reportCsvExportEnded();
    }

private:
    DisplayEventQueue& events_;
};

}  // namespace

void installFrameSavers(FrameSavers savers) {
    std::lock_guard<std::mutex> lock(saversLock);
    frameSavers = std::move(savers);
}

void serveFrameSavers(const LiveFrame& frame, DisplayEventQueue& events) {
    std::lock_guard<std::mutex> lock(saversLock);
    StillSaver().takeFrame(frame);
    CsvExport(events).takeFrame(frame);
}

}  // namespace zolviewer
