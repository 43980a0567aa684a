// SPDX-License-Identifier: MIT
#include "imaging/video_capture.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/ui_dispatch.h"
#include "core/viewer_log.h"
#include "core/viewer_state.h"
#include "formats/file_format.h"
#include "formats/lossless_recording.h"
#include "formats/recording.h"
#include "formats/recording_file.h"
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

// One recording, from the opening of its file on the capture thread to its
// close: an AVI of JPEG frames of the capture pictures, or the lossless
// Matroska file (FFVHuff, FFV1 or uncompressed) of the camera's own samples
// of every frame (the luma in the grey view, the 4:2:2 planes in the colour
// view), each stamped with its arrival. A file that cannot be created leaves
// the recording running without writing: it counts what comes and stores
// nothing. A lossless recording without the room to start makes no file.
struct VideoCapture::Capture {
    explicit Capture(VideoCapture& recorder) : owner(recorder) {}

    VideoCapture& owner;
    std::string path;
    uint64_t number = 0;
    LiveSession* live = nullptr;  // the frames' source
    std::unique_ptr<zolformats::RecordingFile> file;
    zolformats::RecordingOpened opened;
    uint32_t lastSeen = 0;  // the hand-over's count of the frame taken last

    // Capture thread, before the recording counts as running.
    void open() {
        // The Calibration page's grey view has the camera send the luma only
        // (kept alone by a lossless file); the Picture page's colour view
        // keeps its 4:2:2 planes.
        const zolformats::RecordingKind kind{live->showBoundaryPixels(), !live->calibrationView()};
        file->setGapWait(kGapMs);
        opened = file->open(path, kind);
        if (opened.outcome == zolformats::RecordingOpen::NotCreated)
            logWriteError(path, opened.error != 0       ? systemReason(opened.error)
                                : opened.reason.empty() ? std::string("not created")
                                                        : opened.reason);
        lastSeen = owner.handover.count();
        if (opened.outcome != zolformats::RecordingOpen::NoRoom) owner.framesWanted = true;
        owner.captureRunning_ = true;
    }

    // Capture thread: takes frames until the stop, then closes the file and
    // reports its end (a failed write first).
    void run() {
        CaptureFault fault = opened.outcome == zolformats::RecordingOpen::NoRoom
                                 ? CaptureFault{path, opened.reason, 0, 0, false}
                                 : record();
        owner.captureRunning_ = false;
        if (!fault.reason.empty()) {
            logWriteError(path, fault.reason);
            owner.reportFault(std::move(fault), number);
        }
        owner.reportFinished(number);
    }

    // Returns the fault, its reason empty when every write succeeded. A
    // frame that could not be stored is counted but not stored, so is one
    // the file refuses when full; a write that failed (full disk, I/O
    // error), or a disk about to fill up, ends the recording: the file
    // closes with the frames before.
    CaptureFault record() {
        std::vector<uint8_t> frame;
        using zolformats::FrameStored;
        while (owner.captureWorker.waitUntil([this] { return owner.handover.count() != lastSeen; })) {
            const NewestFrame::Taken taken = owner.handover.take(&frame);
            lastSeen = taken.number;
            const uint32_t gaps = file->gaps();
            const FrameStored stored = file->addFrame({frame.data(), taken.grey, taken.arrival});
            // Left out of the AVI's rate, so that the file plays at the camera's; the lossless stamps keep it.
            if (file->gaps() != gaps) logGap(path, file->lastGapMs());
            if (stored == FrameStored::WriteFailed || stored == FrameStored::NoRoom) break;
        }
        owner.framesWanted = false;
        const zolformats::RecordingResult result = file->finish();
        // Also a write at the close may have failed and cost frames.
        const bool faulted = opened.opened() && result.failed();
        return CaptureFault{path, faulted ? result.reason : std::string(), result.framesKept, result.seconds, false};
    }
};

VideoCapture::VideoCapture(LiveSession& live, const ExactMetadata& metadata)
    : live_(live), metadata_(metadata) {}

VideoCapture::~VideoCapture() { finishWithoutEvents(); }

void VideoCapture::takeFrame(const LiveFrame& frame) {
    if (framesWanted.load()) handover.takeFrame(frame);
}

std::unique_ptr<zolformats::RecordingFile> VideoCapture::recordingFileFor(const RecordingFormat& format) {
    if (format.file == zolformats::FileFormat::Mkv) {
        auto lossless = std::make_unique<zolformats::LosslessRecording>();
        if (format.codec) lossless->setCodec(*format.codec);
        lossless->setMetadataSource([this] { return metadata_.of(std::chrono::system_clock::now(), -1); });
        return lossless;
    }
    auto avi = std::make_unique<zolformats::Recording>(recordingClock);
    avi->setWriterHook(writerHook);
    return avi;
}

// User-interface thread: a recording's file could not be written on. When that
// recording still runs it is stopped (its thread has closed the file), then the
// window is told.
void VideoCapture::reportFault(CaptureFault fault, uint64_t number) {
    postToUi([this, fault = std::move(fault), number]() mutable {
        if (number == recordingNumber && videoCaptureActive_.load()) {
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
        if (number == recordingNumber && !videoCaptureActive_.load() && finishedHandler) finishedHandler();
    });
}

void VideoCapture::start(const std::string& path, const RecordingFormat& format) {
    if (videoCaptureActive_.load() || captureWorker.running()) stop();

    // A recording stopped before still closing its file ends first.
    captureWorker.stop();
    auto capture = std::make_shared<Capture>(*this);
    capture->path = path;
    capture->file = recordingFileFor(format);
    capture->number = ++recordingNumber;
    capture->live = &live_;
    videoCaptureActive_ = true;
    // Returns once the file is open and the recording runs.
    captureWorker.start([capture] { capture->open(); }, [capture](std::stop_token) { capture->run(); });
}

void VideoCapture::stop() {
    videoCaptureActive_ = false;
    // The capture thread takes no further picture, closes its file and ends
    // by itself; it never waits for this thread, and a failed write reaches
    // the window by its queued report.
    captureWorker.requestStop();
}

void VideoCapture::finishWithoutEvents() {
    videoCaptureActive_ = false;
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
