// SPDX-License-Identifier: MIT
// Video capture: the live picture recorded into an AVI file of JPEG frames,
// or, when the user chose one of those types, into a lossless Matroska file
// (FFVHuff, FFV1 or uncompressed) of the frames' exact samples. The user-interface thread starts
// the capture thread with the file the user chose. For an AVI the display thread leaves each new
// capture picture in the recorder's hand-over (only the newest), and the
// capture thread encodes it and appends it, and at the end writes the
// achieved frame rate into the file and closes it; for the lossless file it
// takes the newest raw frame the display thread hands over
// (imaging/frame_handover.h) and encodes it with its arrival time. A file
// that could not be written goes to the log with the reason.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/worker_thread.h"
#include "formats/capture_planes.h"
#include "formats/file_format.h"
#include "formats/lossless_recording.h"
#include "formats/recording.h"
#include "imaging/frame_consumers.h"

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

// The capture picture's hand-over from the display thread to the AVI
// recorder: the buffer the display thread fills while the recorder does not
// hold it. A recording encodes the picture's YCbCr planes
// (formats/capture_planes.h), so that is what the buffer holds.
class CapturePicture {
public:
    static constexpr size_t kCaptureBufferBytes = zolformats::capturePlanesBytes(true);  // the larger W = 202
    static_assert(kCaptureBufferBytes >= zolformats::capturePlanesBytes(false));

    // A missing buffer (no memory) only means no capture picture is handed over.
    CapturePicture();

    // Display thread. Unless the recorder holds the picture (captureBusy, or
    // captureLock taken), fills captureBuffer with the capture planes of the
    // frame, grey or colour as shown, and advances captureSeq. Never waits
    // for the lock.
    void refresh(const LiveFrame& frame);

    const std::unique_ptr<uint8_t[]> captureBuffer;  // kCaptureBufferBytes, or null
    std::mutex captureLock;                          // held while the picture is refreshed or encoded
    std::atomic<int32_t> captureBusy{0};             // the recorder holds the picture
    std::atomic<uint32_t> captureSeq{0};             // counts the refreshes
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

    // Display thread: while an AVI recording takes pictures, refreshes the
    // capture picture with the frame and wakes the capture thread.
    void takeFrame(const LiveFrame& frame) override;

    // Set by the user-interface thread while a recording is wanted.
    std::atomic<int32_t> videoCaptureActive{0};
    // Set by the capture thread from the open file to its close.
    std::atomic<int32_t> captureRunning{0};
    CapturePicture capturePicture;

private:
    struct Capture;
    void reportFault(CaptureFault fault, uint64_t number);
    void reportFinished(uint64_t number);

    LiveSession& live_;
    const ExactMetadata& metadata_;
    // The capture thread: it sleeps in its waitUntil until the display
    // thread has left a new picture or frame, or the recording is stopped.
    zolcommon::WorkerThread captureWorker{"zol-capture"};
    // An AVI recording takes the capture pictures (set on the capture thread).
    std::atomic<bool> picturesWanted{false};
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
