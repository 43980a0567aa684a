// SPDX-License-Identifier: MIT
// The main window on the simulated camera: settings at start, the menu, the
// tab pages and their notifications, scrolling, and the orderly close.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTabWidget>
#include <QWheelEvent>
#include <vector>

#include "core/settings_file.h"
#include "core/viewer_events.h"
#include "imaging/live_session.h"
#include "pages/page_controls.h"
#include "viewer_session.h"

using namespace zolviewer;
using namespace viewertest;

namespace {

// "title|id:text|-|..." for each popup of the menu bar.
std::vector<std::string> menuOutline(QMenuBar* bar) {
    std::vector<std::string> out;
    for (QAction* top : bar->actions()) {
        QMenu* menu = top->menu();
        // A menu bar action without a popup has no outline line and is skipped.
        if (!menu) continue;
        std::string line = menu->title().toStdString();
        // A separator becomes "|-", and a disabled entry gets "(grey)" after its text, so that one
        // string comparison covers the order, the ids, the texts and the enabled state.
        for (QAction* a : menu->actions())
            line += a->isSeparator() ? std::string("|-")
                                     : "|" + a->objectName().toStdString() + ":" + a->text().toStdString() +
                                           (a->isEnabled() ? "" : "(grey)");
        out.push_back(line);
    }
    return out;
}

// Binary mode leaves the line ends as they are, so the result can be compared byte for byte. A
// file that cannot be opened gives an empty string.
std::string readFile(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The popups that do not depend on the expert mode, in menu bar order. The tests append Option,
// EEPROM and Help to a copy; the order matters, since whole vectors are compared.
const std::vector<std::string> kCommonPopups = {
    "&File|40005:Open File and Play [AVI, BMP]|40006:Pause / Play(grey)|40007:Play Stop(grey)|-|40011:Load Parameter|"
    "40012:Save Parameter|-|40002:E&xit",
    // The Picture page, selected at start, greys "Save as CSV".
    "Capture|40008:Start Video Capture|40009:Still Capture|-|40010:Save as CSV(grey)",
};

// Records the page notifications in the order they arrive.
class NotificationLog : public QObject {
public:
    std::vector<std::string> entries;
    // Installed on the application object, the filter sees an event before its receiver does.
    // Returning false lets the event go on; true would swallow it and the page would miss its own
    // notification.
    bool eventFilter(QObject* receiver, QEvent* e) override {
        const int t = int(e->type());
        if (t == kPageSelectedEvent || t == kPageUnselectedEvent)
            entries.push_back(receiver->objectName().toStdString() +
                              (t == kPageSelectedEvent ? " selected" : " unselected"));
        return false;
    }
};

}  // namespace

class MainWindowTest : public ViewerSession {
protected:
    // Every control a page shows lies inside the page: the page is as wide
    // as its rightmost control needs, whatever width constant it was given.
    // Groups parked off the page in the compact layout are not shown.
    void expectControlsInsidePages() {
        for (int i = 0; i < 2; ++i) {
            QWidget* p = page(i);
            int shown = 0;
            for (QWidget* w : p->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                // isHidden() tells of the control itself, not of the page around it. Controls on
                // the page whose tab is not selected are invisible without being hidden, so they
                // are checked too.
                if (w->isHidden() || w->x() >= zolviewer::kHiddenGroupX) continue;
                ++shown;
                // QRect::right() is x + width - 1, so a control flush with the edge of a page 400
                // wide has right() 399 and still passes.
                EXPECT_LE(w->geometry().right(), p->width() - 1)
                    << "page " << i << ": " << w->objectName().toStdString() << " at x " << w->x() << ", width "
                    << w->width() << " runs past the page's width " << p->width();
                EXPECT_LE(w->geometry().bottom(), p->height() - 1) << "page " << i << ": "
                                                                   << w->objectName().toStdString();
            }
            // Without this count a page whose controls were all skipped would pass with nothing
            // checked.
            EXPECT_GT(shown, 3) << "page " << i << " shows too few controls to say anything";
        }
    }
};

TEST_F(MainWindowTest, CompactWithoutSettingsFile) {
    writeSettings("");
    startViewer();
    EXPECT_EQ(window->windowTitle(), "ZOL Viewer");
    EXPECT_EQ(window->pos(), QPoint(0, 0));
    EXPECT_FALSE(window->windowIcon().isNull());

    std::vector<std::string> expected = kCommonPopups;
    expected.push_back("&Option|40004:Display Boundary Pixels");
    expected.push_back(
        "EEPROM|40013:Load Parameter  [Data Read]|40014:Save Parameter  [Data Write]|-|"
        "40015:Load Default Parameter  [Default]");
    expected.push_back("Help|40001:&Version");
    EXPECT_EQ(menuOutline(window->menuBar()), expected);

    const std::string ini = readFile("ZOL_Viewer.ini");
    // Starting from empty settings must leave both modes in the file as 0.
    EXPECT_EQ(profileInt(ini, "ZOL_Viewer", "WindowMode", -1), 0);
    EXPECT_EQ(profileInt(ini, "ZOL_Viewer", "ExpertMode", -1), 0);
    EXPECT_EQ(window->contentExtent(), QSize(MainWindow::kClientWidth, MainWindow::kClientHeight));
    EXPECT_EQ(page(0)->width(), TabPage::kWidth);
    expectControlsInsidePages();
}

// Against the compact default, mode 2 adds three entries: Debug (40003), Save Parameter as Default
// (40016) and Clear Default Parameter (40017).
TEST_F(MainWindowTest, ExpertModeTwoKeepsTheEntries) {
    writeSettings("[ZOL_Viewer]\nWindowMode=0\nExpertMode=2\n");
    startViewer();
    std::vector<std::string> expected = kCommonPopups;
    expected.push_back("&Option|40003:Debug|40004:Display Boundary Pixels");
    expected.push_back(
        "EEPROM|40013:Load Parameter  [Data Read]|40014:Save Parameter  [Data Write]|-|"
        "40015:Load Default Parameter  [Default]|40016:Save Parameter as Default|40017:Clear Default Parameter");
    expected.push_back("Help|40001:&Version");
    EXPECT_EQ(menuOutline(window->menuBar()), expected);
    EXPECT_EQ(window->expertMode(), 2);
    // A settings file that already has both keys must come through the start unchanged, byte for
    // byte.
    EXPECT_EQ(readFile("ZOL_Viewer.ini"), "[ZOL_Viewer]\nWindowMode=0\nExpertMode=2\n");
}

TEST_F(MainWindowTest, WideLayout) {
    writeSettings("[ZOL_Viewer]\nWindowMode=1\n");
    startViewer();
    EXPECT_EQ(window->contentExtent(), QSize(1867, 939));
    EXPECT_EQ(window->tabControl()->width(), MainWindow::kTabWidth + MainWindow::kTabWideExtra);
    EXPECT_EQ(page(0)->width(), TabPage::kWidth + TabPage::kWideExtra);
    EXPECT_EQ(window->clientArea()->width(), MainWindow::kClientWidth + MainWindow::kWideExtra);
    // The wide layout widens the tab control but leaves its corner where the compact layout has
    // it.
    EXPECT_EQ(window->tabControl()->pos(), QPoint(5, 7));
    expectControlsInsidePages();
}

TEST_F(MainWindowTest, PageNotificationsAtStartAndOnTabSwitch) {
    writeSettings("");
    NotificationLog log;
    // The filter has to be in place before the start, because the first notifications arrive while
    // the viewer starts.
    qApp->installEventFilter(&log);
    startViewer();
    // 102 is the object name of page 0 and 103 that of page 1. The first page is told twice during
    // the start, and this comparison holds that count fixed.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"102 selected", "102 selected"}));
    EXPECT_TRUE(page(0)->isVisible());
    EXPECT_FALSE(page(1)->isVisible());
    EXPECT_EQ(liveTabPage(), page(0));
    EXPECT_FALSE(live().calibrationView());

    log.entries.clear();
    window->tabControl()->setCurrentIndex(1);
    // The old page must hear that it is left before the new one hears that it is selected. The log
    // is cleared before each switch, so it holds that switch alone.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"102 unselected", "103 selected"}));
    EXPECT_FALSE(page(0)->isVisible());
    EXPECT_TRUE(page(1)->isVisible());
    EXPECT_EQ(liveTabPage(), page(1));
    EXPECT_TRUE(live().calibrationView());

    log.entries.clear();
    window->tabControl()->setCurrentIndex(0);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"103 unselected", "102 selected"}));
    EXPECT_EQ(liveTabPage(), page(0));
    EXPECT_FALSE(live().calibrationView());
    qApp->removeEventFilter(&log);
}

TEST_F(MainWindowTest, ZoomListsFollowEachOther) {
    writeSettings("");
    startViewer();
    // The zoom is one value shared by both pages. It is set once from each page, with a different
    // index each time, so that a list which failed to follow would still show the earlier value.
    chooseZoom(0, 2);
    EXPECT_EQ(live().zoomIndex(), 2);
    EXPECT_EQ(page(1)->zoomList()->currentIndex(), 2);
    chooseZoom(1, 1);
    EXPECT_EQ(live().zoomIndex(), 1);
    EXPECT_EQ(page(0)->zoomList()->currentIndex(), 1);
}

TEST_F(MainWindowTest, ScrollBarsFollowTheClientSize) {
    writeSettings("");
    startViewer();
    QScrollBar* h = window->scrollBar(Qt::Horizontal);
    QScrollBar* v = window->scrollBar(Qt::Vertical);
    const QSize content = window->contentExtent();
    EXPECT_TRUE(h->isHidden());
    EXPECT_TRUE(v->isHidden());

    // The height the window needs beyond its client area. Adding it to a wanted client height
    // makes resize() give exactly that client area.
    const int menu = window->height() - window->clientArea()->height();
    window->resize(1000, 600 + menu);
    ASSERT_TRUE(spinUntil([&] { return window->clientArea()->size() == QSize(1000, 600); }));
    // This has to refer to the window's own axis, not a copy, since the offset is read through it
    // again after the drag below.
    const ScrollAxis& ha = window->scrollAxis(Qt::Horizontal);
    EXPECT_FALSE(h->isHidden());
    // The range is the content plus 18, and the bar's maximum is that less one page, because a
    // QScrollBar's maximum is the largest value its thumb can take. Content 1200 wide in a client
    // area of 1000 gives max 1218 and a bar maximum of 218.
    EXPECT_EQ(ha.max, content.width() + 18);
    EXPECT_EQ(ha.page, 1000);
    EXPECT_EQ(h->pageStep(), 1000);
    EXPECT_EQ(h->maximum(), content.width() + 18 - 1000);

    // Thumb dragged to the far end.
    h->setValue(h->maximum());
    EXPECT_EQ(ha.offset, content.width() - 1000 + 18);
    // Scrolling moves the child widgets themselves: each stands at its unscrolled position less
    // the offset.
    EXPECT_EQ(window->tabControl()->pos(), QPoint(5 - ha.offset, 7));
    EXPECT_EQ(page(0)->pos(), QPoint(9 - ha.offset, 29));
    v->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // The page step stops at the end of the range instead of moving a full 600. Content 939 high
    // would stop at 939 - 600 + 18 = 357.
    EXPECT_EQ(window->scrollAxis(Qt::Vertical).offset, content.height() - 600 + 18);
    EXPECT_EQ(page(0)->pos(), QPoint(9 - ha.offset, 29 - window->scrollAxis(Qt::Vertical).offset));

    // Larger than the content: no bars, content back in place.
    window->resize(content.width() + 50, content.height() + 50 + menu);
    ASSERT_TRUE(spinUntil([&] { return window->clientArea()->width() == content.width() + 50; }));
    EXPECT_TRUE(h->isHidden());
    EXPECT_TRUE(v->isHidden());
    EXPECT_EQ(window->tabControl()->pos(), QPoint(5, 7));
    EXPECT_EQ(page(0)->pos(), QPoint(9, 29));
}

TEST_F(MainWindowTest, BarsStartAt0To100UntilTheFirstResize) {
    writeSettings("");
    setenv("ZOL_DEVICE", "sim:fps=60", 1);
    program = std::make_unique<Program>();
    // Built by hand rather than through startViewer(), because the bars must be looked at before
    // show() brings the first resize. The window takes a reference to the program, so the program
    // is made first.
    window = new MainWindow(*program);  // not shown yet: no resize so far
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        QScrollBar* bar = window->scrollBar(o);
        EXPECT_FALSE(bar->isHidden());
        EXPECT_EQ(bar->maximum(), 100);
        EXPECT_EQ(bar->pageStep(), 10);
        EXPECT_EQ(window->scrollAxis(o).max, 100);
        EXPECT_EQ(window->scrollAxis(o).page, 10);
    }
    window->show();
    // The first resize replaces the 0 to 100 range with the real sizes; the content then fits and
    // both bars go.
    ASSERT_TRUE(spinUntil([&] { return window->scrollBar(Qt::Horizontal)->isHidden(); }));
    EXPECT_TRUE(window->scrollBar(Qt::Vertical)->isHidden());
}

TEST_F(MainWindowTest, WheelScrollsOnePageByModifiers) {
    writeSettings("");
    startViewer();
    const int menu = window->height() - window->clientArea()->height();
    // The client size sets the page sizes, so one notch is 500 across or 400 down. For a full page
    // to fit in the range, the content must be at least 500 + 500 - 18 = 982 wide and 400 + 400 -
    // 18 = 782 high.
    window->resize(500, 400 + menu);
    ASSERT_TRUE(spinUntil([&] { return window->clientArea()->size() == QSize(500, 400); }));

    struct Case {
        const char* what;
        Qt::KeyboardModifiers keys;
        Qt::MouseButtons buttons;
        int delta;
        int h, v;  // expected offsets after the notch, starting from 0 / 0
    };
    // Ctrl or Shift alone turns the notch sideways; both together, or Shift with a mouse button
    // held, scroll down as a plain notch does. Alt beside Ctrl changes nothing. The last row
    // checks that the offset does not fall below 0.
    const Case cases[] = {
        {"plain", Qt::NoModifier, Qt::NoButton, -120, 0, 400},
        {"ctrl", Qt::ControlModifier, Qt::NoButton, -120, 500, 0},
        {"shift", Qt::ShiftModifier, Qt::NoButton, -120, 500, 0},
        {"shift+ctrl", Qt::ShiftModifier | Qt::ControlModifier, Qt::NoButton, -120, 0, 400},
        {"shift+button", Qt::ShiftModifier, Qt::LeftButton, -120, 0, 400},
        {"alt+ctrl", Qt::AltModifier | Qt::ControlModifier, Qt::NoButton, -120, 500, 0},
        {"up at the top", Qt::NoModifier, Qt::NoButton, 120, 0, 0},
    };
    // A synthetic wheel event is not passed on to parents, so it goes straight
    // to the client area, where notches from the pages end up.
    QWidget* target = window->clientArea();
    for (const Case& c : cases) {
        // Both axes go back to 0 so that no case inherits the offset of the one before.
        window->scroll(Qt::Horizontal, ScrollRequest::Thumb, 0);
        window->scroll(Qt::Vertical, ScrollRequest::Thumb, 0);
        const QPointF at(5, 5);
        QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, c.delta), c.buttons, c.keys, Qt::NoScrollPhase,
                      false);
        // sendEvent() returns after the event was handled, so the offsets can be read without
        // waiting.
        QApplication::sendEvent(target, &e);
        EXPECT_EQ(window->scrollAxis(Qt::Horizontal).offset, c.h) << c.what;
        EXPECT_EQ(window->scrollAxis(Qt::Vertical).offset, c.v) << c.what;
    }
}

TEST_F(MainWindowTest, BoundaryPixelsCommandTogglesTheCheckMark) {
    writeSettings("");
    startViewer();
    QAction* entry = window->menuBar()->findChild<QAction*>("40004");
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(live().showBoundaryPixels());
    // Switched on through the menu entry and off through runCommand(), so both ways must keep the
    // setting and the check mark together.
    entry->trigger();
    EXPECT_TRUE(live().showBoundaryPixels());
    EXPECT_TRUE(entry->isChecked());
    window->runCommand(40004);
    EXPECT_FALSE(live().showBoundaryPixels());
    EXPECT_FALSE(entry->isChecked());
}

TEST_F(MainWindowTest, ExitClosesInOrder) {
    writeSettings("");
    startViewer();
    window->runCommand(40002);
    // The window is hidden but not yet deleted here, so the state after the close can still be
    // read.
    ASSERT_TRUE(spinUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(live().displayThreadState(), kThreadEnded);
    EXPECT_EQ(liveTabPage(), nullptr);
}

TEST_F(MainWindowTest, CloseWhileStreamingEndsBothThreadsBeforeTheLibrary) {
    writeSettings("");
    startViewer();
    unsigned long disp = 0, usb = 0;
    // Waits for displayed frames, so that the close comes while the display thread is busy with
    // the stream.
    ASSERT_TRUE(spinUntil([&] { return parseRate(frameRateText(0), &disp, &usb) && disp > 0; }));

    // These starting values fail the checks below, so the test cannot pass if the callback did not
    // run.
    int displayAtTerm = -1, monitorAtTerm = -1;
    bool bitmapAtTerm = true;
    // The callback calls ZOL_Term() itself and samples the states just before it: by then both
    // threads must have ended and the display bitmap must be gone.
    closeViewer([&] {
        displayAtTerm = live().displayThreadState();
        monitorAtTerm = program->monitor.threadState();
        bitmapAtTerm = live().displayBitmap() != nullptr;
        ZOL_Term();
    });
    EXPECT_EQ(displayAtTerm, int(kThreadEnded));
    EXPECT_EQ(monitorAtTerm, int(kThreadEnded));
    EXPECT_FALSE(bitmapAtTerm);
}
