// SPDX-License-Identifier: MIT
#include "app/main_menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace zolviewer {

// Builds the menu bar from a static table and reports each chosen command by its id through one
// callback. buildMainMenu() stores the id as the action's object name, and menuAction() finds the
// action by it, which applyExpertMode() relies on. The menus must therefore be built first, and an
// id may appear only once in the table.
const std::vector<MenuPopup>& mainMenuLayout() {
    static const std::vector<MenuPopup> layout = {
        {"&File",
         {{kCmdOpenAndPlay, "Open File and Play [AVI, BMP]"},
          {kCmdPausePlay, "Pause / Play"},
          {kCmdPlayStop, "Play Stop"},
          {0, nullptr},
          {kCmdLoadParameterFile, "Load Parameter"},
          {kCmdSaveParameterFile, "Save Parameter"},
          {0, nullptr},
          {kCmdExit, "E&xit"}}},
        {"Capture",
         {{kCmdVideoCapture, "Start Video Capture"},
          {kCmdStillCapture, "Still Capture"},
          {0, nullptr},
          {kCmdSaveCsv, "Save as CSV"}}},
        {"&Option", {{kCmdDebug, "Debug"}, {kCmdBoundaryPixels, "Display Boundary Pixels"}}},
        {"EEPROM",
         {{kCmdLoadParameter, "Load Parameter  [Data Read]"},
          {kCmdSaveParameter, "Save Parameter  [Data Write]"},
          {0, nullptr},
          {kCmdLoadDefault, "Load Default Parameter  [Default]"},
          {kCmdSaveDefault, "Save Parameter as Default"},
          {kCmdClearDefault, "Clear Default Parameter"}}},
        {"Help", {{kCmdVersion, "&Version"}}},
    };
    return layout;
}

void buildMainMenu(QMenuBar* bar, const std::function<void(int)>& onCommand) {
    for (const MenuPopup& popup : mainMenuLayout()) {
        QMenu* menu = bar->addMenu(QString::fromLatin1(popup.title));
        for (const MenuEntry& entry : popup.entries) {
            // Id 0 marks a separator, whose text is null, so it is handled before the text is
            // used.
            if (entry.id == 0) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(QString::fromLatin1(entry.text));
            action->setObjectName(QString::number(entry.id));
            // Qt switches the check mark before it emits triggered, so the command handler already
            // finds the new state.
            if (entry.id == kCmdBoundaryPixels) action->setCheckable(true);
            const int id = entry.id;
            // The callback is copied, because the reference ends with this function while the
            // connection lasts as long as the bar and the action.
            QObject::connect(action, &QAction::triggered, bar, [onCommand, id] { onCommand(id); });
        }
    }
}

void applyExpertMode(QMenuBar* bar, bool expert) {
    for (int id : {kCmdSaveDefault, kCmdClearDefault, kCmdDebug}) {
        QAction* action = menuAction(bar, id);
        // Null after an earlier call has deleted the action, so repeated calls do no harm.
        if (!action) continue;
        action->setEnabled(expert);
        if (expert) continue;
        for (QMenu* menu : bar->findChildren<QMenu*>()) menu->removeAction(action);
        // The deletion is final: a later call with expert set finds nothing to enable until the
        // menu is built anew.
        delete action;
    }
}

// The search covers the menus below the bar as well. Separators have no object name and are not
// found.
QAction* menuAction(QMenuBar* bar, int id) { return bar->findChild<QAction*>(QString::number(id)); }

}  // namespace zolviewer
