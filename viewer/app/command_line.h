// SPDX-License-Identifier: MIT
// What the viewer answers on its command line before any window exists:
// --help and --version print and end the program without a display.
#pragma once

namespace zolviewer {

// -1 when the viewer is to start (every other argument is Qt's), else the
// exit status of a command-line answer (0 after --help or --version).
int answerCommandLine(int argc, char** argv);

}  // namespace zolviewer
