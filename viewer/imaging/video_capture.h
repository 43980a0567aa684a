// Video capture control shared with the main window.
#pragma once

namespace zolviewer {

// Ends a running recording: clears videoCaptureActive and, while the capture
// thread still finishes its file, keeps the user interface serving events;
// then "Display Boundary Pixels" works again. Returns at once when nothing
// records.
void stopVideoCapture();

}  // namespace zolviewer
