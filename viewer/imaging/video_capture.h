// SPDX-License-Identifier: MIT
// Video capture: the live picture recorded into an AVI file of JPEG frames,
// or, when the user chose one of those types, into a lossless Matroska file
// (FFVHuff, FFV1 or uncompressed) of the frames' exact samples. The user-interface thread starts
// the capture thread with the file the user chose. While it records, the
// display thread leaves each new frame in the recorder's hand-over (only the
// newest, imaging/frame_handover.h), and the capture thread takes it and adds
// it to the recording (formats/recording_file.h): the AVI encodes its
// capture picture, grey or colour as shown, the lossless file its samples
// with their arrival. At the end the recording completes the file (the AVI
// with the achieved frame rate). A file that could not be written goes to
// the log with the reason.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/worker_thread.h"
#include "formats/file_format.h"
#include "formats/lossless_recording.h"
#include "formats/recording.h"
#include "formats/recording_file.h"
#include "imaging/frame_consumers.h"
#include "imaging/frame_handover.h"

namespace zolformats {
class AviWriter;
}

namespace zolviewer {

// A recording whose file could not be written on (full disk, I/O error): the
// capture thread stopped taking pictures and closed the file with the frames
// written before.
struct CaptureFault {
    std::string path;
    std::string reason;       // why the write failed: the system's reason (strerror)
    uint32_t framesKept = 0;  // the frames the closed file holds
    double secondsKept = 0;   // how long they play
    // The recording still ran when the report arrived and has been stopped
    // for it (stop()); false when the user had stopped it already.
    bool stoppedHere = false;
};

// The file a recording writes: an AVI of JPEG frames, or a lossless Matroska
// file of the codec given, or without one of the default for the view
// (formats/lossless_recording.h).
struct RecordingFormat {
    zolformats::FileFormat file = zolformats::FileFormat::Avi;
    std::optional<zolformats::LosslessCodec> codec;  // Mkv only
};

class ExactMetadata;
class LiveSession;

class VideoCapture : public FrameConsumer {
public:
    // Records the frames of `live`; the lossless files carry `metadata`. Both
    // outlive it.
    VideoCapture(LiveSession& live, const ExactMetadata& metadata);
    // Finishes a running recording (finishWithoutEvents).
    ~VideoCapture() override;
    VideoCapture(const VideoCapture&) = delete;
    VideoCapture& operator=(const VideoCapture&) = delete;

    // Starts a recording into `path` in `format`: ends a running one, waits
    // for a stopped recording still closing its file, starts the capture
    // thread ("zol-capture") and returns once it records. The recording runs
    // exactly when videoCaptureActive is set afterwards. The caller greys
    // "Display Boundary Pixels" for the recording's time.
    void start(const std::string& path, const RecordingFormat& format);

    // Ends a running recording: clears videoCaptureActive and tells the
    // capture thread to stop, and returns at once. The thread takes no
    // further picture, writes the achieved rate and closes its file on its
    // own; captureRunning drops when the file is complete, and then the
    // finished handler is called. The caller re-enables what the recording
    // greyed ("Display Boundary Pixels") there.
    void stop();

    // Ends a running recording and waits until its file is complete and the
    // capture thread has ended: at the program's end, orderly or not (the
    // user interface serves no more events).
    void finishWithoutEvents();

    // The window's handler of a recording whose file could not be written
    // on; called on the user-interface thread, once per recording, after the
    // capture thread closed the file. The handler shows the capture as
    // stopped when stoppedHere is set, and tells the user. Installed on the
    // user-interface thread; empty: none.
    void setFaultHandler(std::function<void(const CaptureFault&)> handler);

    // The window's handler of a recording's end: called on the user-interface
    // thread once the capture thread has closed the file (after the fault
    // handler, if the recording failed), when no other recording has been
    // started since and none is running. Installed on the user-interface
    // thread; empty: none.
    void setFinishedHandler(std::function<void()> handler);

    // Test seam: called on the capture thread with the AVI writer once the
    // file is open (for a smaller segment limit or a failing disk); empty: none.
    void setWriterHookForTest(std::function<void(zolformats::AviWriter&)> hook);
    // Test seam: the milliseconds clock the next recordings time their
    // frames by; empty: the steady clock.
    void setClockForTest(std::function<uint32_t()> clock);

    // Display thread: while a recording takes frames, leaves the frame in
    // the hand-over and wakes the capture thread.
    void takeFrame(const LiveFrame& frame) override;
    // The frames the display thread has handed over so far (none while no
    // recording runs).
    uint32_t framesHandedOver() const { return handover.count(); }

    // Whether a recording is wanted: set by start, cleared by stop (the
    // user-interface thread).
    bool videoCaptureActive() const { return videoCaptureActive_.load(); }
    // Whether the capture thread holds the recording's file: from its open
    // to its close.
    bool captureRunning() const { return captureRunning_.load(); }
    // Test seam: a recording wanted without one running, as the pages' labels see it.
    void setActiveForTest(bool active) { videoCaptureActive_ = active; }

private:
    struct Capture;
    void reportFault(CaptureFault fault, uint64_t number);
    void reportFinished(uint64_t number);
    std::unique_ptr<zolformats::RecordingFile> recordingFileFor(const RecordingFormat& format);

    LiveSession& live_;
    const ExactMetadata& metadata_;
    // The capture thread: it sleeps in its waitUntil until the display
    // thread has left a new frame, or the recording is stopped.
    zolcommon::WorkerThread captureWorker{"zol-capture"};
    // The newest frame, from the display thread to the capture thread.
    NewestFrame handover{[this] { captureWorker.wake(); }};
    // A recording takes frames (set on the capture thread).
    std::atomic<bool> framesWanted{false};
    std::atomic<bool> videoCaptureActive_{false};
    std::atomic<bool> captureRunning_{false};
    std::function<void(zolformats::AviWriter&)> writerHook;
    zolformats::Recording::Clock recordingClock;
    // User-interface thread only: the handlers of a failed and of an ended
    // recording, and the number of the recording started last (a report of
    // an older one stops nothing).
    std::function<void(const CaptureFault&)> faultHandler;
    std::function<void()> finishedHandler;
    uint64_t recordingNumber = 0;
};

}  // namespace zolviewer
