// SPDX-License-Identifier: MIT
// What the viewer answers on its command line before any window exists:
// --help and --version print and end the program without a display.
#pragma once

#include <optional>

namespace zolviewer {

// The exit status of a command-line answer (0 after --help or --version);
// none when the viewer is to start (every other argument is Qt's).
std::optional<int> answerCommandLine(int argc, char** argv);

}  // namespace zolviewer
