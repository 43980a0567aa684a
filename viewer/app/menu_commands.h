// The handler of the main window's menu commands (and of the page buttons
// that send the same ids).
#pragma once

namespace zolviewer {

class MainWindow;

void handleMenuCommand(MainWindow& window, int id);

}  // namespace zolviewer
