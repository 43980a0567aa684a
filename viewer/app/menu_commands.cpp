#include "app/menu_commands.h"

#include <QAction>
#include <QMenuBar>
#include <QMetaObject>

#include "app/main_menu.h"
#include "app/main_window.h"
#include "core/viewer_state.h"

namespace zolviewer {

void handleMenuCommand(MainWindow& window, int id) {
    switch (id) {
    case kCmdExit:
        // Closes through the orderly close, after the command has returned.
        QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
        break;
    case kCmdBoundaryPixels: {
        const int on = viewer.showBoundaryPixels.load() ? 0 : 1;
        viewer.showBoundaryPixels = on;
        if (QAction* action = menuAction(window.menuBar(), kCmdBoundaryPixels)) action->setChecked(on != 0);
        break;
    }
    default:
        // The remaining commands have no work behind them yet; other ids
        // (Enter and Escape among them) are ignored.
        break;
    }
}

}  // namespace zolviewer
