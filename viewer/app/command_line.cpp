// SPDX-License-Identifier: MIT
#include "app/command_line.h"

#include <cstdio>
#include <cstring>

#include "core/settings_file.h"

namespace zolviewer {

namespace {

// Answers the options that need no window and tells the caller whether to go on. Only the first
// argument is compared: a match prints to standard output and yields exit status 0, while anything
// else yields an empty optional, on which main() hands the arguments to the viewer.
void printHelp() {
    std::printf(
        "Usage: ZOL_Viewer [QT-OPTIONS]\n"
        "View and adjust the ZOL USB camera: the live picture, its parameters and calibration, stills,\n"
        "CSV exports, recordings and their playback.\n"
        "\n"
        "Options:\n"
        "  -h, --help     print this help and exit\n"
        "  --version      print the version and exit\n"
        "  Any other option is Qt's, for example -platform offscreen.\n"
        "\n"
        "Environment:\n"
        "  ZOL_DEVICE       the camera: unset or usb for cameras over USB, sim for the simulated\n"
        "                   camera (see zol-api(7))\n"
        "  ZOL_TRACE, ZOL_DIAG  the device library's trace and diagnostics (see zol-api(7))\n"
        "  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM  where the window is shown\n"
        "\n"
        "Files:\n"
        "  %s   the window and expert mode, kept in the working directory\n",
        kSettingsFileName);
}

}  // namespace

std::optional<int> answerCommandLine(int argc, char** argv) {
    // With no argument argv[1] is a null pointer, which strcmp must not be given.
    if (argc < 2) return std::nullopt;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        printHelp();
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        // The viewer's own version, and the release it is part of beside it.
        char own[64];
        std::snprintf(own, sizeof own, "%d.%d.%d.%d", ZOL_VIEWER_VERSION_MAJOR, ZOL_VIEWER_VERSION_MINOR,
                      ZOL_VIEWER_VERSION_BUILD, ZOL_VIEWER_VERSION_REVISION);
        if (std::strcmp(own, ZOL_RELEASE_VERSION) == 0)
            std::printf("ZOL_Viewer %s\n", own);
        else
            std::printf("ZOL_Viewer %s (release %s)\n", own, ZOL_RELEASE_VERSION);
        return 0;
    }
    return std::nullopt;
}

}  // namespace zolviewer
