#include "imaging/video_capture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <thread>

#include "shell/main_menu.h"
#include "shell/main_window.h"
#include "shell/viewer_state.h"

namespace zolviewer {

void stopVideoCapture() {
    videoCaptureActive = 0;
    while (captureRunning.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (MainWindow* window = mainWindow.load()) window->setCommandEnabled(kCmdBoundaryPixels, true);
}

}  // namespace zolviewer
