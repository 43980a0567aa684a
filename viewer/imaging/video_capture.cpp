// SPDX-License-Identifier: MIT
#include "imaging/video_capture.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/ui_dispatch.h"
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
#include "imaging/live_session.h"

namespace zolviewer {
namespace {

// A wait this long between two pictures is the camera away and back: while
// it streams, frames come many times a second.
constexpr uint32_t kGapMs = 500;

void logGap(const std::string& path, uint64_t ms) {
    logLine("video capture " + path + ": the camera was away for " + std::to_string(ms / 1000) + "." +
            std::to_string(ms / 100 % 10) + " s; the recording has a gap there");
}

}  // namespace

CapturePicture::CapturePicture() : captureBuffer(new (std::nothrow) uint8_t[kCaptureBufferBytes]()) {}

void CapturePicture::refresh(const LiveFrame& frame) {
    uint8_t* picture = captureBuffer.get();
    if (!picture || captureBusy.load()) return;
    std::unique_lock<std::mutex> claim(captureLock, std::try_to_lock);
    if (!claim.owns_lock()) return;
    if (frame.grey)
        zolformats::buildGreyPlanes(picture, frame.bytes, frame.showBoundary);
    else
        zolformats::buildColourPlanes(picture, frame.bytes, frame.showBoundary);
    captureSeq.fetch_add(1);
}

// One recording, from the opening of its file on the capture thread to its
// close: an AVI of JPEG frames from the capture pictures, or the lossless
// Matroska file (FFVHuff, FFV1 or uncompressed) of the camera's own samples
// of every frame (the luma in the grey view, the 4:2:2 planes in the colour
// view), each stamped with its arrival. A file that cannot be created leaves the recording running without
// writing: it counts what comes and stores nothing.
struct VideoCapture::Capture {
    explicit Capture(VideoCapture& recorder) : owner(recorder), recording(recorder.recordingClock) {}

    VideoCapture& owner;
    std::string path;
    zolformats::FileFormat format = zolformats::FileFormat::Avi;
    uint64_t number = 0;
    LiveSession* live = nullptr;  // the frames' source
    bool showBoundary = false;
    bool created = false;
    std::string refused;  // why a lossless recording did not start (no room)

    zolformats::Recording recording;

    zolformats::LosslessRecording lossless;
    std::optional<zolformats::LosslessCodec> codec;  // the type chosen, else the default
    NewestFrame newest{[this] { owner.captureWorker.wake(); }};

    bool isLossless() const { return format == zolformats::FileFormat::Mkv; }

    // Capture thread, before the recording counts as running.
    void open() {
        CapturePicture& picture = owner.capturePicture;
        picture.captureBusy = 0;
        showBoundary = live->showBoundaryPixels();
        if (isLossless()) {
            // The Calibration page's grey view has the camera send the luma
            // only; the Picture page's colour view keeps its 4:2:2 planes.
            const auto samples = live->calibrationView() ? zolformats::LosslessSamples::Luma
                                                                     : zolformats::LosslessSamples::YCbCr422;
            // Room for a few seconds, or no recording (and no file) at all.
            refused = zolformats::losslessStartProblem(path);
            if (!refused.empty()) {
                owner.captureRunning = 1;
                return;
            }
            if (codec) lossless.setCodec(*codec);
            created = lossless.open(path, showBoundary, owner.metadata_.of(std::chrono::system_clock::now(), -1), samples);
            if (!created) logWriteError(path, lossless.error());
            live->registerFrameConsumer(&newest);
        } else {
            errno = 0;
            created = recording.open(path, zolformats::capturePictureSide(showBoundary), owner.writerHook);
            recording.setGapWait(kGapMs);
            if (!created) logWriteError(path, systemReason(errno, "not created"));
            picture.captureSeq = 0;
            owner.picturesWanted = true;
        }
        owner.captureRunning = 1;
    }

    // Capture thread: takes pictures or frames until the stop, then closes
    // the file and reports its end (a failed write first).
    void run() {
        CaptureFault fault = !refused.empty() ? CaptureFault{path, refused, 0, 0, false}
                             : isLossless()   ? runLossless()
                                              : runAvi();
        owner.captureRunning = 0;
        if (!fault.reason.empty()) {
            logWriteError(path, fault.reason);
            owner.reportFault(std::move(fault), number);
        }
        owner.reportFinished(number);
    }

    // Returns the fault, its reason empty when every write succeeded.
    CaptureFault runAvi() {
        CapturePicture& picture = owner.capturePicture;
        uint32_t lastSeen = 0;
        while (owner.captureWorker.waitUntil([&] { return picture.captureSeq.load() != lastSeen; })) {
            {
                // Waits for a refresh under way; the display thread skips its
                // refresh while the picture is held here.
                std::lock_guard<std::mutex> claim(picture.captureLock);
                picture.captureBusy = 1;
                lastSeen = picture.captureSeq.load();
                const uint32_t gaps = recording.gaps();
                recording.takePicture(zolformats::capturePlanesIn(picture.captureBuffer.get(), showBoundary));
                // Left out of the rate, so that the file plays at the camera's.
                if (recording.gaps() != gaps) logGap(path, recording.lastGapMs());
                picture.captureBusy = 0;
            }
            // A picture that could not be encoded is counted but not stored; so
            // is a frame the writer refuses at the segment limit. A write that
            // failed (full disk, I/O error) ends the recording: the file closes
            // with the frames before it.
            if (recording.storePicture() == 1) break;
        }
        owner.picturesWanted = false;
        recording.finish();
        // Also a write at the close may have failed and cost frames.
        const int error = recording.writeError();
        return CaptureFault{path, error != 0 ? systemReason(error) : std::string(), recording.framesKept(),
                            recording.secondsKept(), false};
    }

    CaptureFault runLossless() {
        std::vector<uint8_t> frame;
        std::chrono::system_clock::time_point lastArrival{};
        uint32_t lastSeen = 0;
        bool written = true;
        bool diskFull = false;
        while (owner.captureWorker.waitUntil([this, &lastSeen] { return newest.count() != lastSeen; })) {
            const NewestFrame::Taken taken = newest.take(&frame);
            lastSeen = taken.number;
            if (!created) continue;
            // The frames' stamps keep the gap; the log says it.
            if (lossless.frames() > 0 && taken.arrival - lastArrival >= std::chrono::milliseconds(kGapMs))
                logGap(path, uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(taken.arrival - lastArrival).count()));
            lastArrival = taken.arrival;
            // A disk about to fill up ends the recording while the file can
            // still be ended properly; a write that failed ends it too (the
            // file then plays up to the frame that failed).
            if (!zolformats::losslessRoomLeft(path, lossless.frames())) {
                diskFull = true;
                break;
            }
            if (!(written = lossless.addFrame(frame.data(), taken.arrival))) break;
        }
        live->unregisterFrameConsumer(&newest);

        if (!created) return CaptureFault{path, {}, 0, 0, false};
        const bool finished = lossless.finish();
        const std::string reason = !written || !finished ? lossless.error()
                                   : diskFull            ? systemReason(ENOSPC)
                                                         : std::string();
        return CaptureFault{path, reason, uint32_t(lossless.frames()), double(lossless.spanMs()) / 1000.0, false};
    }
};

VideoCapture::VideoCapture(LiveSession& live, const ExactMetadata& metadata)
    : live_(live), metadata_(metadata) {}

VideoCapture::~VideoCapture() { finishWithoutEvents(); }

void VideoCapture::takeFrame(const LiveFrame& frame) {
    if (!picturesWanted.load()) return;
    capturePicture.refresh(frame);
    captureWorker.wake();
}

// User-interface thread: a recording's file could not be written on. When that
// recording still runs it is stopped (its thread has closed the file), then the
// window is told.
void VideoCapture::reportFault(CaptureFault fault, uint64_t number) {
    postToUi([this, fault = std::move(fault), number]() mutable {
        if (number == recordingNumber && videoCaptureActive.load()) {
            stop();
            fault.stoppedHere = true;
        }
        if (faultHandler) faultHandler(fault);
    });
}

// User-interface thread: a recording's file is complete. Told only when it is
// the last one started and stopped (a failed one has been stopped by its
// fault report, queued before this).
void VideoCapture::reportFinished(uint64_t number) {
    postToUi([this, number] {
        if (number == recordingNumber && !videoCaptureActive.load() && finishedHandler) finishedHandler();
    });
}

void VideoCapture::start(const std::string& path, const RecordingFormat& format) {
    if (videoCaptureActive.load() || captureWorker.running()) stop();

    // A recording stopped before still closing its file ends first.
    captureWorker.stop();
    auto capture = std::make_shared<Capture>(*this);
    capture->path = path;
    capture->format = format.file;
    if (format.file == zolformats::FileFormat::Mkv) capture->codec = format.codec;
    capture->number = ++recordingNumber;
    capture->live = &live_;
    videoCaptureActive = 1;
    // Returns once the file is open and the recording runs.
    captureWorker.start([capture] { capture->open(); }, [capture](std::stop_token) { capture->run(); });
}

void VideoCapture::stop() {
    videoCaptureActive = 0;
    // The capture thread takes no further picture, closes its file and ends
    // by itself; it never waits for this thread, and a failed write reaches
    // the window by its queued report.
    captureWorker.requestStop();
}

void VideoCapture::finishWithoutEvents() {
    videoCaptureActive = 0;
    captureWorker.stop();
}

void VideoCapture::setFaultHandler(std::function<void(const CaptureFault&)> handler) {
    faultHandler = std::move(handler);
}

void VideoCapture::setFinishedHandler(std::function<void()> handler) { finishedHandler = std::move(handler); }

void VideoCapture::setWriterHookForTest(std::function<void(zolformats::AviWriter&)> hook) {
    writerHook = std::move(hook);
}

void VideoCapture::setClockForTest(std::function<uint32_t()> clock) { recordingClock = std::move(clock); }

}  // namespace zolviewer
