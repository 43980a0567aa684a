// The main window's menu: popups, entries and their command ids.
#pragma once

#include <functional>
#include <vector>

class QAction;
class QMenuBar;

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

struct MenuEntry {
    int id;            // 0: a separator
    const char* text;  // '&' marks the mnemonic letter
};

struct MenuPopup {
    const char* title;
    std::vector<MenuEntry> entries;
};

// The full menu, before expert mode takes its entries away.
const std::vector<MenuPopup>& mainMenuLayout();

// Fills the menu bar; each entry's action is named after its id and calls
// onCommand with it.
void buildMainMenu(QMenuBar* bar, const std::function<void(int)>& onCommand);

// Expert mode keeps Debug, Save Parameter as Default and Clear Default
// Parameter enabled; otherwise they are greyed and then removed.
void applyExpertMode(QMenuBar* bar, bool expert);

// The action of a command id, or null when the menu has none.
QAction* menuAction(QMenuBar* bar, int id);

}  // namespace zolviewer
