#include "imaging/video_capture.h"

#include <pthread.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "core/timestamp_name.h"
#include "core/user_dialogs.h"
#include "core/viewer_state.h"
#include "formats/capture_planes.h"
#include "formats/recording.h"
#include "imaging/frame_consumers.h"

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

// Registered with the display thread while a recording runs: asks for the
// capture picture and wakes the capture thread after every frame.
class NewPictureSignal : public FrameConsumer {
public:
    bool wantsCapturePicture() const override { return true; }
    void takeFrame(const LiveFrame&) override { wakeUp().notify(); }
};

// Waits for a capture picture newer than `lastSeen`; false when the recording ends.
bool waitForNewPicture(uint32_t lastSeen) {
    WakeUp& w = wakeUp();
    std::unique_lock<std::mutex> hold(w.lock);
    w.signal.wait(hold, [&] { return !viewer.videoCaptureActive.load() || viewer.captureSeq.load() != lastSeen; });
    return viewer.videoCaptureActive.load() != 0;
}

void captureThread(std::string path) {
    pthread_setname_np(pthread_self(), "zol-capture");
    viewer.captureBusy = 0;

    // A file that cannot be created leaves the recording running without
    // writing: the recording counts the pictures and stores none.
    const bool showBoundary = viewer.showBoundaryPixels.load() != 0;
    const int side = zolformats::capturePictureSide(showBoundary);
    zolformats::Recording recording;
    recording.open(path, side, writerHook);
    viewer.captureSeq = 0;

    NewPictureSignal newPicture;
    registerFrameConsumer(&newPicture);
    viewer.captureRunning = 1;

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
        // is a frame the writer refuses (segment limit, full disk).
        recording.storePicture();
    }
    unregisterFrameConsumer(&newPicture);

    recording.finish();
    viewer.captureRunning = 0;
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
    choice.defaultExtension = "avi";
    choice.prefilledName = QString::fromStdString(makeTimestampName()) + ".avi";
    choice.startFolder = ".";
    const std::optional<QString> path = userDialogs().chooseFile(owner, choice);
    if (!path) return;  // cancelled: no file, no message

    viewer.videoCaptureActive = 1;
    captureHandle = std::thread(captureThread, path->toStdString());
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

void setCaptureWriterHookForTest(std::function<void(zolformats::AviWriter&)> hook) { writerHook = std::move(hook); }

}  // namespace zolviewer
