// Video capture control shared with the main window.
#pragma once

class QWidget;

namespace zolviewer {

// Ends a running recording: clears videoCaptureActive and, while the capture
// thread still finishes its file, keeps the user interface serving events.
// Returns at once when nothing records. The caller re-enables what the
// recording greyed ("Display Boundary Pixels").
void stopVideoCapture();

// Starts a recording for the window `owner` (asks for the file first); returns
// once it runs or the choice was cancelled. Recording arrives with the AVI
// writer; until then nothing starts and videoCaptureActive stays clear.
void startVideoCapture(QWidget* owner);

}  // namespace zolviewer
