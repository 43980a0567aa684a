// SPDX-License-Identifier: MIT
// The handler of the main window's menu commands (and of the page buttons
// that send the same ids), with its messages and file choosers.
#pragma once

#include <QString>

namespace zolviewer {

class MainWindow;
struct CaptureFault;

void handleMenuCommand(MainWindow& window, int id);

// The filter description of a file chooser as the choosers keep it: ten tab
// characters and a space before the text.
QString chooserFilter(const char* description);

// The EEPROM parameter-set exports behind 40013..40017: the library's, held
// by the main window (tests put their own in to see every result).
struct EepromParameterCalls {
    int (*load)(int);
    int (*save)(int);
    int (*loadDefault)(int);
    int (*saveDefault)(int);
    int (*clearDefault)(int);
};
EepromParameterCalls libraryEepromCalls();

// Shows the capture state in the menu, on both pages' "Video Capture"
// buttons and in the Picture page's status text, the entry and the buttons
// enabled.
void showVideoCaptureState(MainWindow& window, bool recording);

// A stopped recording's file is complete: shows the capture as stopped and
// enables again what it greyed.
void videoCaptureFinished(MainWindow& window);

// A recording whose file could not be written on: shows the capture as
// stopped, as the stop command does, when the report stopped it, and tells
// the user which file, why, and how much of it was kept.
void videoCaptureFailed(MainWindow& window, const CaptureFault& fault);

}  // namespace zolviewer
