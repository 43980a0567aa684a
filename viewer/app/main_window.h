// SPDX-License-Identifier: MIT
// The main window "ZOL Viewer": the menu, the tab control 1001 with the
// Picture and Calibration pages, scrolling of the content when the window is
// smaller than it, and the orderly close.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <array>
#include <cstdint>
#include <memory>

#include "app/menu_commands.h"
#include "app/scroll_axis.h"

class QScrollBar;
class QTabWidget;

namespace zolviewer {

class DebugConsole;
class Player;
class Program;
class TabPage;
class WindowDestroyedFilter;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 1199;  // client area as the window opens
    static constexpr int kClientHeight = 939;
    static constexpr int kWideExtra = 668;     // wide layout: extra window width
    static constexpr int kTabWideExtra = 665;  // wide layout: extra tab control width
    static constexpr int kTabWidth = 1175;
    static constexpr int kTabHeight = 910;
    static constexpr QSize kMinContent{1182, 909};
    static constexpr QSize kMinWideContent{1867, 926};

    // The window runs on `program`, which outlives it.
    explicit MainWindow(Program& program);
    ~MainWindow() override;

    Program& program() const { return program_; }
    // The settings the window opened with: 1 the wide layout; non-zero the expert entries.
    int32_t windowMode() const { return windowMode_; }
    int32_t expertMode() const { return expertMode_; }
    // The playback on the Picture page.
    Player& player() const { return *player_; }
    QWidget* clientArea() const { return client_; }
    QTabWidget* tabControl() const { return tabs_; }
    TabPage* page(int position) const { return pages_[position]; }
    QScrollBar* scrollBar(Qt::Orientation o) const;
    const ScrollAxis& scrollAxis(Qt::Orientation o) const;
    QSize contentExtent() const { return contentExtent_; }

    // A menu command, as from the menu or a page button.
    void runCommand(int id);
    void setCommandEnabled(int id, bool enabled);

    // A scroll request on the window's own bar.
    void scroll(Qt::Orientation o, ScrollRequest request, int thumb = 0);
    // One wheel notch: exactly Shift or exactly Ctrl (no mouse button held)
    // scrolls horizontally, anything else vertically; one page per notch.
    void wheel(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, int delta);

    // The CSV export ended: its menu command and page controls work again.
    void csvExportEnded();

    // The EEPROM parameter-set calls of the menu commands.
    EepromParameterCalls eepromCalls = libraryEepromCalls();

    // Opens the window's "Debug" console, or leaves the open one as it is.
    // Returns the console.
    DebugConsole* openDebugConsole();
    // The open console, or null.
    DebugConsole* debugConsole() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void attachPage(int position, TabPage* page, const QString& text);
    void activateSelected();
    void selectionChanged(int index);
    void relayout();
    void placeContent();
    void placeBars();
    void setUpBar(Qt::Orientation o);
    void barMoved(Qt::Orientation o, int value);
    ScrollAxis& axis(Qt::Orientation o) { return o == Qt::Horizontal ? hAxis_ : vAxis_; }
    int clientExtent(Qt::Orientation o) const;
    int contentLength(Qt::Orientation o) const;

    Program& program_;
    int32_t windowMode_ = 0;
    int32_t expertMode_ = 0;
    QWidget* client_;
    QTabWidget* tabs_;
    QScrollBar* hBar_;
    QScrollBar* vBar_;
    std::array<TabPage*, 2> pages_{};
    int shownIndex_ = -1;
    QSize contentExtent_;
    ScrollAxis hAxis_, vAxis_;
    bool closing_ = false;
    std::unique_ptr<WindowDestroyedFilter> destroyedFilter_;
    std::unique_ptr<Player> player_;
    QPointer<DebugConsole> debugConsole_;
    // The console's I2C slave address, kept while the window lives (0x58 at first).
    int i2cSlaveAddress_ = 0x58;
};

}  // namespace zolviewer
