// SPDX-License-Identifier: MIT
#include "app/command_line.h"
#include "app/program.h"

int main(int argc, char** argv) {
    // Answered before Qt is reached, so also without a display.
    if (const std::optional<int> answered = zolviewer::answerCommandLine(argc, argv)) return *answered;
    return zolviewer::runViewer(argc, argv);
}
