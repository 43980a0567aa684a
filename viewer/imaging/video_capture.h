// Video capture control shared with the main window.
#pragma once

namespace zolviewer {

// Ends a running recording: clears videoCaptureActive and, while the capture
// thread still finishes its file, keeps the user interface serving events.
// Returns at once when nothing records. The caller re-enables what the
// recording greyed ("Display Boundary Pixels").
void stopVideoCapture();

}  // namespace zolviewer
