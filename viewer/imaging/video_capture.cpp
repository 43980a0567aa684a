// SPDX-License-Identifier: MIT
#include "imaging/video_capture.h"

#include <pthread.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/timestamp_name.h"
#include "core/ui_dispatch.h"
#include "core/user_dialogs.h"
#include "core/viewer_log.h"
#include "core/viewer_state.h"
#include "formats/capture_planes.h"
#include "formats/file_format.h"
#include "formats/lossless_recording.h"
#include "formats/recording.h"
#include "formats/recording_room.h"
#include "imaging/exact_metadata.h"
#include "imaging/frame_consumers.h"
#include "imaging/frame_handover.h"

namespace zolviewer {
namespace {

// The capture thread sleeps here until the display thread has left a new
// capture picture or the recording is to end.
struct WakeUp {
    std::mutex lock;
    std::condition_variable signal;

    // The caller has changed what the thread waits for. Passing through the
    // lock orders that change with the thread's check; the signal is given
    // after the lock is released, so that the woken thread does not at once
    // block on a lock still held here.
    void notify() {
        { std::lock_guard<std::mutex> hold(lock); }
        signal.notify_one();
    }
};

WakeUp& wakeUp() {
    static WakeUp w;
    return w;
}

std::thread captureHandle;
std::function<void(zolformats::AviWriter&)> writerHook;
// User-interface thread only: the handler of a failed recording, and the
// number of the recording started last (a report of an older one stops nothing).
std::function<void(const CaptureFault&)> faultHandler;
uint64_t recordingNumber = 0;

// The chooser's type after the AVI.
const char* const kLosslessType = "Lossless video (Matroska/FFV1)";

// Registered with the display thread while an AVI recording runs: asks for the
// capture picture and wakes the capture thread after every frame.
class NewPictureSignal : public FrameConsumer {
public:
    bool wantsCapturePicture() const override { return true; }
    void takeFrame(const LiveFrame&) override { wakeUp().notify(); }
};

// Waits until `count()` differs from `lastSeen`; false when the recording ends.
bool waitForNew(const std::function<uint32_t()>& count, uint32_t lastSeen) {
    WakeUp& w = wakeUp();
    std::unique_lock<std::mutex> hold(w.lock);
    w.signal.wait(hold, [&] { return !viewer.videoCaptureActive.load() || count() != lastSeen; });
    return viewer.videoCaptureActive.load() != 0;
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

// The AVI of JPEG frames from the capture pictures. Returns the fault, its
// reason empty when every write succeeded.
CaptureFault recordAvi(const std::string& path) {
    // A file that cannot be created leaves the recording running without
    // writing: the recording counts the pictures and stores none.
    const bool showBoundary = viewer.showBoundaryPixels.load() != 0;
    const int side = zolformats::capturePictureSide(showBoundary);
    zolformats::Recording recording;
    errno = 0;
    if (!recording.open(path, side, writerHook)) logWriteError(path, systemReason(errno, "not created"));
    viewer.captureSeq = 0;

    NewPictureSignal newPicture;
    registerFrameConsumer(&newPicture);
    viewer.captureRunning = 1;

    uint32_t lastSeen = 0;
    while (waitForNew([] { return viewer.captureSeq.load(); }, lastSeen)) {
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
    return CaptureFault{path, error != 0 ? systemReason(error) : std::string(), recording.framesKept(),
                        recording.secondsKept(), false};
}

// The lossless Matroska/FFV1 file of the exact luma of every frame the
// recorder takes, each stamped with its arrival. A file that cannot be
// created leaves the recording running without writing, as the AVI's.
CaptureFault recordLossless(const std::string& path) {
    const bool showBoundary = viewer.showBoundaryPixels.load() != 0;
    zolformats::LosslessRecording recording;
    const bool created = recording.open(path, showBoundary, exactMetadata(std::chrono::system_clock::now(), -1));
    if (!created) logWriteError(path, recording.error());

    NewestFrame newest([] { wakeUp().notify(); });
    registerFrameConsumer(&newest);
    viewer.captureRunning = 1;

    std::vector<uint8_t> frame;
    uint32_t lastSeen = 0;
    bool colourTold = false;
    bool written = true;
    bool diskFull = false;
    while (waitForNew([&] { return newest.count(); }, lastSeen)) {
        const NewestFrame::Taken taken = newest.take(&frame);
        lastSeen = taken.number;
        if (!created) continue;
        if (taken.colour && !colourTold) {
            logLine("recording " + path + ": the camera sends colour; the lossless file keeps its luma (grey)");
            colourTold = true;
        }
        // A disk about to fill up ends the recording while the file can
        // still be ended properly; a write that failed ends it too (the
        // file then plays up to the frame that failed).
        if (!zolformats::losslessRoomLeft(path, recording.frames())) {
            diskFull = true;
            break;
        }
        if (!(written = recording.addFrame(frame.data(), taken.arrival))) break;
    }
    unregisterFrameConsumer(&newest);

    if (!created) return CaptureFault{path, {}, 0, 0, false};
    const bool finished = recording.finish();
    const std::string reason = !written || !finished ? recording.error()
                               : diskFull            ? systemReason(ENOSPC)
                                                     : std::string();
    return CaptureFault{path, reason, uint32_t(recording.frames()), double(recording.spanMs()) / 1000.0, false};
}

void captureThread(std::string path, zolformats::FileFormat format, uint64_t number) {
    pthread_setname_np(pthread_self(), "zol-capture");
    viewer.captureBusy = 0;
    CaptureFault fault = format == zolformats::FileFormat::Mkv ? recordLossless(path) : recordAvi(path);
    viewer.captureRunning = 0;
    if (!fault.reason.empty()) {
        logWriteError(path, fault.reason);
        reportCaptureFault(std::move(fault), number);
    }
}

void serveEventsBriefly() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

void startVideoCapture(QWidget* owner) {
    if (viewer.videoCaptureActive.load() || captureHandle.joinable()) stopVideoCapture();

    FileChoice choice;
    choice.save = true;
    choice.title = "Save File";
    choice.filterDescription = QString(7, '\t') + " AVI File (*.avi)";
    choice.pattern = "*.avi";
    choice.moreFilters.push_back({kLosslessType, "*.mkv"});
    choice.defaultExtension = "avi";
    choice.prefilledName = QString::fromStdString(makeTimestampName()) + ".avi";
    choice.startFolder = ".";
    int chosen = 0;
    choice.chosenFilter = &chosen;
    const std::optional<QString> path = userDialogs().chooseFile(owner, choice);
    if (!path) return;  // cancelled: no file, no message
    const std::string file = path->toStdString();
    const zolformats::FileFormat format =
        zolformats::chosenFormat(file, zolformats::kRecordingExtensions,
                                 chosen == 1 ? zolformats::FileFormat::Mkv : zolformats::FileFormat::Avi);

    viewer.videoCaptureActive = 1;
    captureHandle = std::thread(captureThread, file, format, ++recordingNumber);
    while (!viewer.captureRunning.load() && viewer.videoCaptureActive.load()) serveEventsBriefly();
}

void stopVideoCapture() {
    viewer.videoCaptureActive = 0;
    wakeUp().notify();
    while (viewer.captureRunning.load()) serveEventsBriefly();
    // The thread has closed its file (or is about to see the cleared flag
    // before it ever records); it ends without waiting for anyone.
    if (captureHandle.joinable()) captureHandle.join();
}

void finishVideoCaptureWithoutEvents() {
    viewer.videoCaptureActive = 0;
    wakeUp().notify();
    if (captureHandle.joinable()) captureHandle.join();
}

void setCaptureFaultHandler(std::function<void(const CaptureFault&)> handler) { faultHandler = std::move(handler); }

void setCaptureWriterHookForTest(std::function<void(zolformats::AviWriter&)> hook) { writerHook = std::move(hook); }

}  // namespace zolviewer
