// SPDX-License-Identifier: MIT
#include "app/command_line.h"
#include "app/program.h"

int main(int argc, char** argv) {
    // Answered before Qt is reached, so also without a display.
    const int answered = zolviewer::answerCommandLine(argc, argv);
    if (answered >= 0) return answered;
    return zolviewer::runViewer(argc, argv);
}
