// SPDX-License-Identifier: MIT
#include "app/program.h"

#include <signal.h>

#include <QApplication>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "ZOL_API.h"
#include "app/main_window.h"
#include "app/signal_close.h"
#include "core/ui_dispatch.h"
#include "core/viewer_state.h"
#include "imaging/capture_handover.h"
#include "imaging/csv_saver.h"
#include "imaging/display_bitmap.h"
#include "imaging/display_thread.h"
#include "imaging/exact_metadata.h"
#include "imaging/frame_consumers.h"
#include "imaging/still_saver.h"
#include "imaging/video_capture.h"
#include "params/parameter_json.h"

namespace zolviewer {
namespace {

// Process-wide because the atexit hook below, a plain function without
// arguments, is the only reader: set once the orderly shutdown is done.
std::atomic<bool> orderlyEnd{false};

// How the exact files name the program: "ZOL_Viewer 1.0.1.1 (ZOL_API 1.0.1.0)".
std::string softwareText(const AppVersion& a) {
    unsigned int api = 0;
    ZOL_GetVersion(&api);
    char text[128];
    std::snprintf(text, sizeof text, "ZOL_Viewer %u.%u.%u.%u (ZOL_API %u.%u.%u.%u)", a.major, a.minor, a.build,
                  a.revision, (api >> 24) & 0xFF, (api >> 16) & 0xFF, (api >> 8) & 0xFF, api & 0xFF);
    return text;
}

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

Program::Program() {
    appVersion = AppVersion{ZOL_VIEWER_VERSION_MAJOR, ZOL_VIEWER_VERSION_MINOR, ZOL_VIEWER_VERSION_BUILD,
                                   ZOL_VIEWER_VERSION_REVISION};

    openUiDispatch();

    // A missing capture buffer only means no capture picture is handed over.
    viewer.captureBuffer = new (std::nothrow) uint8_t[kCaptureBufferBytes]();
    // Stills and CSV files are written by the display thread, for the next frame.
    installFrameSavers({saveStill, writeCsvFrame});

    // The viewer also comes up without a camera (or without the library).
    ZOL_Init();
    // The exact files carry the camera's parameter set as it is when they are written.
    setExactMetadataSource(softwareText(appVersion), [] { return zolparams::parameterSetJson(true); });

    monitor.start();
    createDisplayBitmap();
}

Program::~Program() { shutDown(); }

void Program::shutDown(const std::function<void()>& terminateLibrary) {
    if (down_) return;
    down_ = true;
    stopDisplayThread();
    // A recording stopped by the close completes its file before the end.
    finishVideoCaptureWithoutEvents();
    deleteDisplayBitmap();
    monitor.stop();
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
    Program program;
    std::atexit(endWithoutOrderlyClose);
    // A termination signal closes like the close box; one that arrives
    // during the shutdown lets it finish.
    MainWindow* shown = nullptr;
    SignalClose signalClose([&shown] {
        if (shown) shown->close();
    });
    {
        MainWindow window(program);
        shown = &window;
        window.show();
        app.exec();
        shown = nullptr;
    }
    program.shutDown();
    orderlyEnd = true;
    return 0;
}

}  // namespace zolviewer
