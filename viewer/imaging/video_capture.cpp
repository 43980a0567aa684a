#include "imaging/video_capture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <thread>

#include "core/viewer_state.h"

namespace zolviewer {

void startVideoCapture(QWidget*) {}

void stopVideoCapture() {
    viewer.videoCaptureActive = 0;
    while (viewer.captureRunning.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace zolviewer
