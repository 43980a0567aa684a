// SPDX-License-Identifier: MIT
#include "imaging/frame_consumers.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/viewer_state.h"
#include "imaging/capture_handover.h"
#include "imaging/display_events.h"

namespace zolviewer {
namespace {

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
    void takeFrame(const LiveFrame& frame) override {
        if (viewer.csvExportActive.load() != 1) return;
        const bool first = viewer.csvFramesLeft.load() == viewer.csvFrameCount.load();
        const int written = frameSavers.writeCsvFrame ? frameSavers.writeCsvFrame(first, frame.bytes) : -1;
        const int left = viewer.csvFramesLeft.fetch_sub(1) - 1;
        // The page may have aborted the export meanwhile; then it is not ours to end.
        int32_t active = 1;
        if ((left <= 0 || written != 0) && viewer.csvExportActive.compare_exchange_strong(active, 0))
            reportCsvExportEnded();
    }
};

struct Consumers {
    std::mutex lock;  // held while the display thread serves them
    StillSaver still;
    CsvExport csv;
    std::vector<FrameConsumer*> registered;
};

Consumers& consumers() {
    static Consumers c;
    return c;
}

}  // namespace

void registerFrameConsumer(FrameConsumer* consumer) {
    Consumers& c = consumers();
    std::lock_guard<std::mutex> lock(c.lock);
    if (consumer && std::find(c.registered.begin(), c.registered.end(), consumer) == c.registered.end())
        c.registered.push_back(consumer);
}

void unregisterFrameConsumer(FrameConsumer* consumer) {
    Consumers& c = consumers();
    std::lock_guard<std::mutex> lock(c.lock);
    c.registered.erase(std::remove(c.registered.begin(), c.registered.end(), consumer), c.registered.end());
}

void installFrameSavers(FrameSavers savers) {
    std::lock_guard<std::mutex> lock(consumers().lock);
    frameSavers = std::move(savers);
}

void serveFrameConsumers(const LiveFrame& frame) {
    Consumers& c = consumers();
    std::lock_guard<std::mutex> lock(c.lock);
    if (std::any_of(c.registered.begin(), c.registered.end(),
                    [](FrameConsumer* f) { return f->wantsCapturePicture(); }))
        refreshCapturePicture(frame);
    c.still.takeFrame(frame);
    c.csv.takeFrame(frame);
    for (FrameConsumer* f : c.registered) f->takeFrame(frame);
}

}  // namespace zolviewer
