// SPDX-License-Identifier: MIT
// The main window's menu: popups, entries and their command ids.
#pragma once

#include <functional>
#include <vector>

#include "core/command_ids.h"

class QAction;
class QMenuBar;

namespace zolviewer {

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
