// SPDX-License-Identifier: MIT
#include "app/program.h"

#include <signal.h>

#include <QApplication>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "ZOL_API.h"
#include "app/device_monitor.h"
#include "app/main_window.h"
#include "app/signal_close.h"
#include "core/ui_dispatch.h"
#include "core/viewer_state.h"
#include "imaging/capture_handover.h"
#include "imaging/csv_saver.h"
#include "imaging/display_bitmap.h"
#include "imaging/display_thread.h"
#include "imaging/frame_consumers.h"
#include "imaging/still_saver.h"
#include "imaging/video_capture.h"

namespace zolviewer {
namespace {

std::atomic<bool> orderlyEnd{false};

// The window system may end the program under us: Qt leaves with exit(1)
// when the X server goes away. The running recording is still completed;
// then the program leaves at once, before the destructors of what its
// threads still use, with the status of a failure.
void endWithoutOrderlyClose() {
    if (orderlyEnd.load()) return;
    finishVideoCaptureWithoutEvents();
    std::fflush(nullptr);
    std::_Exit(1);
}

}  // namespace

void startUp() {
    viewer.mainWindowReady = 0;
    viewer.picturePageReady = 0;
    viewer.calibrationPageReady = 0;

    viewer.appVersion = AppVersion{ZOL_VIEWER_VERSION_MAJOR, ZOL_VIEWER_VERSION_MINOR, ZOL_VIEWER_VERSION_BUILD,
                                   ZOL_VIEWER_VERSION_REVISION};

    openUiDispatch();

    // A missing capture buffer only means no capture picture is handed over.
    viewer.captureBuffer = new (std::nothrow) uint8_t[kCaptureBufferBytes]();
    // Stills and CSV files are written by the display thread, for the next frame.
    installFrameSavers({saveStill, writeCsvFrame});

    // The viewer also comes up without a camera (or without the library).
    ZOL_Init();

    startDeviceMonitor();
    createDisplayBitmap();
}

void shutDown(const std::function<void()>& terminateLibrary) {
    stopDisplayThread();
    // A recording stopped by the close completes its file before the end.
    finishVideoCaptureWithoutEvents();
    deleteDisplayBitmap();
    stopDeviceMonitor();
    if (terminateLibrary)
        terminateLibrary();
    else
        ZOL_Term();
    {
        std::lock_guard<std::mutex> lock(viewer.captureLock);
        delete[] viewer.captureBuffer.exchange(nullptr);
    }
    closeUiDispatch();
}

int runViewer(int argc, char** argv) {
    // A write to a connection whose other end has gone (the X server's, for
    // one) fails instead of killing the process, so that the window system's
    // own end of the program below still runs.
    signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    startUp();
    std::atexit(endWithoutOrderlyClose);
    // A termination signal closes like the close box; one that arrives
    // during the shutdown lets it finish.
    MainWindow* shown = nullptr;
    SignalClose signalClose([&shown] {
        if (shown) shown->close();
    });
    {
        MainWindow window;
        shown = &window;
        window.show();
        app.exec();
        shown = nullptr;
    }
    shutDown();
    orderlyEnd = true;
    return 0;
}

}  // namespace zolviewer
