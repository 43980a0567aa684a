// SPDX-License-Identifier: MIT
// Video capture: the live picture recorded into an AVI file of JPEG frames,
// or, when the user chose that type, into a lossless Matroska/FFV1 file of
// the frames' exact luma. The user-interface thread asks for the file and
// starts the capture thread. For an AVI the capture thread takes each new
// capture picture the display thread leaves in captureBuffer (only the
// newest), encodes it and appends it, and at the end writes the achieved
// frame rate into the file and closes it; for the lossless file it takes the
// newest raw frame the display thread hands over (imaging/frame_handover.h)
// and encodes it with its arrival time. A file that could not be written
// goes to the log with the reason.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class QWidget;

namespace zolformats {
class AviWriter;
}

namespace zolviewer {

class LiveSession;

// Ends a running recording: clears videoCaptureActive and tells the capture
// thread to stop, and returns at once. The thread takes no further picture,
// writes the achieved rate and closes its file on its own; captureRunning
// drops when the file is complete. The caller re-enables what the recording
// greyed ("Display Boundary Pixels").
void stopVideoCapture();

// Ends a running recording and waits until its file is complete and the
// capture thread has ended: at the program's end, orderly or not (the user
// interface serves no more events).
void finishVideoCaptureWithoutEvents();

// Starts a recording of the frames of `live` for the window `owner`: ends a
// running one, asks for the file (the save chooser, owned by `owner`), waits
// for a stopped recording still closing its file, starts the capture thread
// ("zol-capture") and returns once it records or the choice was cancelled.
// The recording runs exactly when videoCaptureActive is set afterwards. The
// caller greys "Display Boundary Pixels" for the recording's time; `live`
// outlives the recording.
void startVideoCapture(QWidget* owner, LiveSession& live);

// A recording whose file could not be written on (full disk, I/O error): the
// capture thread stopped taking pictures and closed the file with the frames
// written before.
struct CaptureFault {
    std::string path;
    std::string reason;       // why the write failed: the system's reason (strerror)
    uint32_t framesKept = 0;  // the frames the closed file holds
    double secondsKept = 0;   // how long they play
    // The recording still ran when the report arrived and has been stopped
    // for it (stopVideoCapture); false when the user had stopped it already.
    bool stoppedHere = false;
};

// The window's handler of such a recording; called on the user-interface
// thread, once per recording, after the capture thread closed the file. The
// handler shows the capture as stopped when stoppedHere is set, and tells the
// user. Installed on the user-interface thread; empty: none.
void setCaptureFaultHandler(std::function<void(const CaptureFault&)> handler);

// Test seam: called on the capture thread with the AVI writer once the file is
// open (for a smaller segment limit or a failing disk); empty: none.
void setCaptureWriterHookForTest(std::function<void(zolformats::AviWriter&)> hook);
// Test seam: the milliseconds clock the next recordings time their frames
// by; empty: the steady clock.
void setCaptureClockForTest(std::function<uint32_t()> clock);

}  // namespace zolviewer
