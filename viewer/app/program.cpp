// SPDX-License-Identifier: MIT
#include "app/program.h"

#include <signal.h>

#include <QApplication>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ZOL_API.h"
#include "app/main_window.h"
#include "app/signal_close.h"
#include "core/ui_dispatch.h"
#include "imaging/exact_metadata.h"
#include "params/parameter_json.h"

namespace zolviewer {
namespace {

// Process-wide because the atexit hook below, a plain function without
// arguments, is the only reader: set once the orderly shutdown is done.
std::atomic<bool> orderlyEnd{false};
// The program runViewer runs, for the exit hook below: a hook of std::atexit
// takes no argument, so this is the only way it finds the recording to
// complete. Set and cleared by runViewer on the user-interface thread.
std::atomic<Program*> runningProgram{nullptr};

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
    if (Program* program = runningProgram.load()) program->videoCapture.finishWithoutEvents();
    std::fflush(nullptr);
    std::_Exit(1);
}

}  // namespace

Program::Program() {
    appVersion = AppVersion{ZOL_VIEWER_VERSION_MAJOR, ZOL_VIEWER_VERSION_MINOR, ZOL_VIEWER_VERSION_BUILD,
                            ZOL_VIEWER_VERSION_REVISION};

    openUiDispatch();

    // Stills, CSV files and recordings take their frames on the display thread.
    live_.registerFrameConsumer(&stillCapture);
    live_.registerFrameConsumer(&csvExport);
    live_.registerFrameConsumer(&videoCapture);

    // The viewer also comes up without a camera (or without the library).
    ZOL_Init();
    // The exact files carry the camera's parameter set as it is when they are written.
    exactMetadata.setSource(softwareText(appVersion), [] { return zolparams::parameterSetJson(true); });

    monitor.start();
    live_.createDisplayBitmap();
}

Program::~Program() { shutDown(); }

void Program::shutDown(const std::function<void()>& terminateLibrary) {
    if (down_) return;
    down_ = true;
    live_.stopDisplayThread();
    // A recording stopped by the close completes its file before the end.
    videoCapture.finishWithoutEvents();
    live_.deleteDisplayBitmap();
    monitor.stop();
    if (terminateLibrary)
        terminateLibrary();
    else
        ZOL_Term();
    live_.unregisterFrameConsumer(&videoCapture);
    live_.unregisterFrameConsumer(&csvExport);
    live_.unregisterFrameConsumer(&stillCapture);
    closeUiDispatch();
}

int runViewer(int argc, char** argv) {
    // A write to a connection whose other end has gone (the X server's, for
    // one) fails instead of killing the process, so that the window system's
    // own end of the program below still runs.
    signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    Program program;
    runningProgram = &program;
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
    runningProgram = nullptr;
    return 0;
}

}  // namespace zolviewer
