// SPDX-License-Identifier: MIT
#include "imaging/video_capture.h"

#include <QString>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "common/worker_thread.h"
#include "core/timestamp_name.h"
#include "core/ui_dispatch.h"
#include "core/user_dialogs.h"
#include "core/viewer_state.h"
#include "formats/capture_planes.h"
#include "formats/recording.h"
#include "imaging/frame_consumers.h"

namespace zolviewer {
namespace {

// The capture thread: it sleeps in its waitUntil until the display thread has
// left a new capture picture or the recording is stopped.
zolcommon::WorkerThread captureWorker("zol-capture");
std::function<void(zolformats::AviWriter&)> writerHook;
zolformats::Recording::Clock recordingClock;
// User-interface thread only: the handler of a failed recording, and the
// number of the recording started last (a report of an older one stops nothing).
std::function<void(const CaptureFault&)> faultHandler;
uint64_t recordingNumber = 0;

// Registered with the display thread while a recording runs: asks for the
// capture picture and wakes the capture thread after every frame.
class NewPictureSignal : public FrameConsumer {
public:
    bool wantsCapturePicture() const override { return true; }
    void takeFrame(const LiveFrame&) override { captureWorker.wake(); }
};

// Waits for a capture picture newer than `lastSeen`; false when the recording ends.
bool waitForNewPicture(uint32_t lastSeen) {
    return captureWorker.waitUntil([lastSeen] { return viewer.captureSeq.load() != lastSeen; });
}

// User-interface thread: a recording's file could not be written on. When that
// recording still runs it is stopped (its thread has closed the file), then the
// window is told.
void reportCaptureFault(CaptureFault fault, uint64_t number) {
    postToUi([fault = std::move(fault), number]() mutable {
        if (number == recordingNumber && viewer.videoCaptureActive.load()) {
            stopVideoCapture();
            fault.stoppedHere = true;
        }
        if (faultHandler) faultHandler(fault);
    });
}

// One recording, from the opening of its file on the capture thread to its close.
struct Capture {
    std::string path;
    uint64_t number = 0;
    bool showBoundary = false;
    zolformats::Recording recording{recordingClock};
    NewPictureSignal newPicture;

    // Capture thread, before the recording counts as running. A file that
    // cannot be created leaves the recording running without writing: the
    // recording counts the pictures and stores none.
    void open() {
        viewer.captureBusy = 0;
        showBoundary = viewer.showBoundaryPixels.load() != 0;
        recording.open(path, zolformats::capturePictureSide(showBoundary), writerHook);
        viewer.captureSeq = 0;
        registerFrameConsumer(&newPicture);
        viewer.captureRunning = 1;
    }

    // Capture thread: takes pictures until the stop, then closes the file.
    void run() {
        uint32_t lastSeen = 0;
        while (waitForNewPicture(lastSeen)) {
            {
                // Waits for a refresh under way; the display thread skips its
                // refresh while the picture is held here.
                std::lock_guard<std::mutex> claim(viewer.captureLock);
                viewer.captureBusy = 1;
                lastSeen = viewer.captureSeq.load();
                recording.takePicture(zolformats::capturePlanesIn(viewer.captureBuffer.load(), showBoundary));
                viewer.captureBusy = 0;
            }
            // A picture that could not be encoded is counted but not stored; so
            // is a frame the writer refuses at the segment limit. A write that
            // failed (full disk, I/O error) ends the recording: the file closes
            // with the frames before it.
            if (recording.storePicture() == 1) break;
        }
        unregisterFrameConsumer(&newPicture);

        recording.finish();
        // Also a write at the close may have failed and cost frames.
        const int error = recording.writeError();
        CaptureFault fault{path, error, recording.framesKept(), recording.secondsKept(), false};
        viewer.captureRunning = 0;
        if (error != 0) reportCaptureFault(std::move(fault), number);
    }
};

}  // namespace

void startVideoCapture(QWidget* owner) {
    if (viewer.videoCaptureActive.load() || captureWorker.running()) stopVideoCapture();

    FileChoice choice;
    choice.save = true;
    choice.title = "Save File";
    choice.filterDescription = QString(7, '\t') + " AVI File (*.avi)";
    choice.pattern = "*.avi";
    choice.defaultExtension = "avi";
    choice.prefilledName = QString::fromStdString(makeTimestampName()) + ".avi";
    choice.startFolder = ".";
    const std::optional<QString> path = userDialogs().chooseFile(owner, choice);
    if (!path) return;  // cancelled: no file, no message

    // A recording stopped before still closing its file ends first.
    captureWorker.stop();
    auto capture = std::make_shared<Capture>();
    capture->path = path->toStdString();
    capture->number = ++recordingNumber;
    viewer.videoCaptureActive = 1;
    // Returns once the file is open and the recording runs.
    captureWorker.start([capture] { capture->open(); }, [capture](std::stop_token) { capture->run(); });
}

void stopVideoCapture() {
    viewer.videoCaptureActive = 0;
    // The capture thread takes no further picture, closes its file and ends
    // by itself; it never waits for this thread, and a failed write reaches
    // the window by its queued report.
    captureWorker.requestStop();
}

void finishVideoCaptureWithoutEvents() {
    viewer.videoCaptureActive = 0;
    captureWorker.stop();
}

void setCaptureFaultHandler(std::function<void(const CaptureFault&)> handler) { faultHandler = std::move(handler); }

void setCaptureWriterHookForTest(std::function<void(zolformats::AviWriter&)> hook) { writerHook = std::move(hook); }

void setCaptureClockForTest(std::function<uint32_t()> clock) { recordingClock = std::move(clock); }

}  // namespace zolviewer
