// SPDX-License-Identifier: MIT
// The ids of the main window's commands, shared by the menu and the page
// buttons that send them.
#pragma once

namespace zolviewer {

enum MenuCommand : int {
    kCmdVersion = 40001,
    kCmdExit = 40002,
    kCmdDebug = 40003,
    kCmdBoundaryPixels = 40004,
    kCmdOpenAndPlay = 40005,
    kCmdPausePlay = 40006,
    kCmdPlayStop = 40007,
    kCmdVideoCapture = 40008,
    kCmdStillCapture = 40009,
    kCmdSaveCsv = 40010,
    kCmdLoadParameterFile = 40011,
    kCmdSaveParameterFile = 40012,
    kCmdLoadParameter = 40013,
    kCmdSaveParameter = 40014,
    kCmdLoadDefault = 40015,
    kCmdSaveDefault = 40016,
    kCmdClearDefault = 40017,
};

}  // namespace zolviewer
