// SPDX-License-Identifier: MIT
#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QMenuBar>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QWheelEvent>

#include "app/debug_console.h"
#include "app/main_menu.h"
#include "app/menu_commands.h"
#include "app/program.h"
#include "app/window_destroyed.h"
#include "core/settings_file.h"
#include "core/viewer_events.h"
#include "core/viewer_state.h"
#include "imaging/display_events.h"
#include "imaging/live_session.h"
#include "imaging/video_capture.h"
#include "pages/calibration_page.h"
#include "pages/control_ids.h"
#include "pages/picture_page.h"
#include "pages/playback.h"

// Builds the main window and keeps it running. The constructor creates menu, tabs, pages and
// player in a fixed order, and the destructor takes them down so that nothing still calls into a
// part already gone. The tab control holds only empty placeholders; the real pages are siblings
// lying over it, and selectionChanged hides one and shows the other. Resizes of the client area go
// through relayout, bar and wheel movements through scroll, and both end in placeContent. The
// resource macro needs a function outside any namespace, hence this one.
static void initViewerResources() { Q_INIT_RESOURCE(zol_viewer); }

namespace zolviewer {
namespace {

// Positions at scroll offset 0, in client area coordinates; placeContent subtracts the current
// offsets from them.
constexpr int kTabLeft = 5, kTabTop = 7;
constexpr int kPageLeft = 9, kPageTop = 29;
// The Picture page's ALC rows, shown only in expert mode.
constexpr int kAlcControls[] = {7023, 5025, 5125, 5225, 5026, 5126, 5226};

// The controls are found by object name, which is the id in decimal, so 7023 looks for "7023". An
// id the page lacks is skipped.
template <size_t N>
void setControlsVisible(QWidget* page, const int (&ids)[N], bool visible) {
    for (int id : ids)
        if (QWidget* w = page->findChild<QWidget*>(QString::number(id))) w->setVisible(visible);
}

}  // namespace

MainWindow::MainWindow(Program& program) : program_(program) {
    // 1. Icon, 2. the window and the pages' remembered groups.
    initViewerResources();
    const QIcon icon(":/zol_viewer/zol_viewer.png");
    QApplication::setWindowIcon(icon);
    setWindowIcon(icon);
    setWindowTitle("ZOL Viewer");
    setObjectName("101");

    // 3. Settings.
    const ViewerSettings settings = readViewerSettings();
    windowMode_ = settings.windowMode;
    expertMode_ = settings.expertMode;

    // The client area carries the tab control and the pages; the window's own
    // scroll bars lie over its right and bottom edges (the 18 extra pixels of
    // their range bring the content from under them).
    client_ = new QWidget(this);
    client_->setObjectName("clientArea");
    setCentralWidget(client_);
    vBar_ = new QScrollBar(Qt::Vertical, client_);
    hBar_ = new QScrollBar(Qt::Horizontal, client_);

    tabs_ = new QTabWidget(client_);
    tabs_->setObjectName("1001");
    tabs_->setGeometry(kTabLeft, kTabTop, kTabWidth, kTabHeight);

    // The menu has to be filled before the window is sized, because the height of the menu bar
    // goes into the resize below.
    buildMainMenu(menuBar(), [this](int id) { runCommand(id); });

    // The window opens at the top-left corner of the screen.
    move(0, 0);
    QSize clientSize(kClientWidth, kClientHeight);
    // The constants give the client area, so the menu bar's height is added to leave 939 pixels
    // below it.
    resize(clientSize.width(), clientSize.height() + menuBar()->sizeHint().height());

    // 4. The wide layout widens the window and the tab control.
    const bool wide = windowMode_ != 0;
    if (wide) {
        resize(width() + kWideExtra, height());
        clientSize.rwidth() += kWideExtra;
        tabs_->setGeometry(7, 7, kTabWidth + kTabWideExtra, kTabHeight);
    }

    // 5. Expert entries.
    applyExpertMode(menuBar(), expertMode_ != 0);

    // 6. Content extent.
    const QSize minimum = wide ? kMinWideContent : kMinContent;
    // The opening size wins when it is the larger one: 1199 x 939 against 1182 x 909 stays 1199 x
    // 939, and the wide layout gives 1199 + 668 = 1867 by 939. The extent stays fixed from here
    // on, while the client area may shrink below it.
    contentExtent_ = clientSize.expandedTo(minimum);

    // 7. Both bars start shown with range 0..100, page 10.
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        axis(o) = ScrollAxis{};
        QScrollBar* bar = scrollBar(o);
        bar->setRange(0, 100);
        bar->setPageStep(10);
        bar->setValue(0);
        connect(bar, &QScrollBar::valueChanged, this, [this, o](int v) { barMoved(o, v); });
    }

    // What the display thread reports reaches the live page and the menu.
    LiveSession& live = program.live();
    // These handlers capture the window, and the program outlives it, so the destructor has to
    // replace each of them with an empty one. The live page is looked up at each report; without
    // one the report is dropped.
    live.events().install({
        [this] {
            if (TabPage* page = program_.pages.liveTabPage()) page->repaintPicture();
        },
        [this](const std::string& text) {
            if (TabPage* page = program_.pages.liveTabPage()) page->setFrameRateText(QString::fromStdString(text));
        },
    });
    program_.csvExport.setEndedHandler([this] { csvExportEnded(); });
    program_.videoCapture.setFaultHandler([this](const CaptureFault& fault) { videoCaptureFailed(*this, fault); });
    program_.videoCapture.setFinishedHandler([this] { videoCaptureFinished(*this); });

    // 8. The pages, attached in tab order.
    const int pageWidth = TabPage::kWidth + (wide ? TabPage::kWideExtra : 0);
    auto* picture = new PicturePage(client_, pageWidth, wide, program_.pages, live, program_.csvExport);
    attachPage(0, picture, "Picture");
    attachPage(1, new CalibrationPage(client_, pageWidth, wide, program_.pages, live, program_.csvExport),
               "Calibration");
    // Connected only after both pages are attached, so selectionChanged never runs with a page
    // slot still empty.
    connect(tabs_, &QTabWidget::currentChanged, this, &MainWindow::selectionChanged);

    // 9. Pages over the tab control's display area.
    for (TabPage* p : pages_) p->move(kPageLeft, kPageTop);

    // 10. Expert-only controls of the Picture page.
    setControlsVisible(pages_[0], kAlcControls, expertMode_ != 0);

    // 11. Playback in the Picture page's video host.
    player_ = std::make_unique<Player>(this, *picture, program_.pages, live, program_.videoCapture,
                                       [this](int id, bool enabled) { setCommandEnabled(id, enabled); });
    // The lambda uses player_ unchecked, so the connection has to come after the player is
    // created.
    for (TabPage* p : pages_) connect(p, &TabPage::zoomChanged, this, [this] { player_->applyPlaybackLayout(); });
    // The live display leaves the picture to a playback that covers it.
    live.setPlaybackStatus(player_.get());

    placeBars();
    destroyedFilter_ = std::make_unique<WindowDestroyedFilter>(this);
    QCoreApplication::instance()->installNativeEventFilter(destroyedFilter_.get());
    client_->installEventFilter(this);
    tabs_->installEventFilter(this);
    tabs_->tabBar()->installEventFilter(this);
    // Comes last, when the pages, the player and the event filters are all in place.
    program_.pages.setMainWindowReady(true);
}

MainWindow::~MainWindow() {
    // The application keeps a plain pointer to the native filter, so it must be taken out before
    // destroyedFilter_ is freed.
    QCoreApplication::instance()->removeNativeEventFilter(destroyedFilter_.get());
    client_->removeEventFilter(this);
    tabs_->removeEventFilter(this);
    tabs_->tabBar()->removeEventFilter(this);
    // The display thread asks the player until it ends; the player goes
    // before the page it plays on.
    program_.live().stopDisplayThread();
    // The session holds the player by plain pointer, so it is cleared before the reset.
    program_.live().setPlaybackStatus(nullptr);
    player_.reset();
    // The pages go with the window; they end the display thread on their way.
    for (TabPage*& p : pages_) {
        // The pages are children of client_ and would otherwise die with it, after the members of
        // this class. Deleting them here lets them end while the window and its members still
        // exist; Qt removes a deleted child from its parent, so it is not deleted twice.
        delete p;
        p = nullptr;
    }
    program_.live().events().install({});
    program_.csvExport.setEndedHandler({});
    program_.videoCapture.setFaultHandler({});
    program_.videoCapture.setFinishedHandler({});
}

QScrollBar* MainWindow::scrollBar(Qt::Orientation o) const { return o == Qt::Horizontal ? hBar_ : vBar_; }

const ScrollAxis& MainWindow::scrollAxis(Qt::Orientation o) const { return o == Qt::Horizontal ? hAxis_ : vAxis_; }

int MainWindow::clientExtent(Qt::Orientation o) const {
    return o == Qt::Horizontal ? client_->width() : client_->height();
}

int MainWindow::contentLength(Qt::Orientation o) const {
    return o == Qt::Horizontal ? contentExtent_.width() : contentExtent_.height();
}

// Registers the page, wires its requests to the same handlers the menu uses, and gives it a tab.
// The page starts hidden; activateSelected then shows whichever page is current, so attaching page
// 1 leaves page 0 on view.
void MainWindow::attachPage(int position, TabPage* page, const QString& text) {
    pages_[position] = page;
    connect(page, &TabPage::commandRequested, this, &MainWindow::runCommand);
    connect(page, &TabPage::commandEnableRequested, this, &MainWindow::setCommandEnabled);
    page->hide();
    {
        // The first tab inserted becomes the current one. The blocker keeps that from being
        // announced as a selection change, as activateSelected below does the work.
        const QSignalBlocker quiet(tabs_);
        auto* placeholder = new QWidget();
        tabs_->insertTab(position, placeholder, text);
    }
    // This also lifts the page above the scroll bars; placeBars raises them again at the end of
    // the constructor.
    page->raise();
    const QRect tab = tabs_->geometry();
    const int barHeight = tabs_->tabBar()->sizeHint().height();
    page->move(tab.left() + 4, tab.top() + barHeight + 2);
    activateSelected();
}

// Shows the page of the selected tab and tells it so; a page that holds the
// keyboard focus itself is told it is unselected instead.
void MainWindow::activateSelected() {
    const int index = tabs_->currentIndex();
    if (tabs_->count() == 0 || index < 0 || !pages_[index]) return;
    TabPage* page = pages_[index];
    page->show();
    // Remembered because currentChanged reports only the new index; selectionChanged needs the old
    // one to know what to hide.
    shownIndex_ = index;
    QEvent note(static_cast<QEvent::Type>(page->hasFocus() ? kPageUnselectedEvent : kPageSelectedEvent));
    QCoreApplication::sendEvent(page, &note);
}

// Switching from tab 0 to tab 1 finds shownIndex_ at 0, hides page 0 and tells it so, fits a
// running playback to the change, and then shows page 1 and sets shownIndex_ to 1.
void MainWindow::selectionChanged(int index) {
    // Selection about to change: the page shown so far goes.
    if (shownIndex_ >= 0 && shownIndex_ != index && pages_[shownIndex_]) {
        TabPage* old = pages_[shownIndex_];
        old->hide();
        QEvent note(static_cast<QEvent::Type>(kPageUnselectedEvent));
        QCoreApplication::sendEvent(old, &note);
    }
    if (player_ && player_->playState() != kPlayStopped) player_->applyPlaybackLayout();
    activateSelected();
}

// A resize returns the content to its top-left corner. The axes are recomputed before the bars are
// set up from them, and placeBars comes last because it depends on which bars are hidden.
void MainWindow::relayout() {
    hAxis_.offset = vAxis_.offset = 0;
    placeContent();
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        axis(o).resize(clientExtent(o), contentLength(o));
        setUpBar(o);
    }
    placeBars();
}

void MainWindow::placeBars() {
    const int w = client_->width(), h = client_->height();
    const int vw = vBar_->sizeHint().width(), hh = hBar_->sizeHint().height();
    // isHidden is used rather than isVisible, which stays false for every child until the window
    // itself is shown.
    const bool both = !vBar_->isHidden() && !hBar_->isHidden();
    // With both bars shown, each stops short of the corner: in a 1000 x 700 client area with bars
    // 17 thick, the vertical one is 683 high and the horizontal one 983 wide.
    vBar_->setGeometry(w - vw, 0, vw, h - (both ? hh : 0));
    hBar_->setGeometry(0, h - hh, w - (both ? vw : 0), hh);
    vBar_->raise();
    hBar_->raise();
}

// Positions are computed from the fixed origin and not from the current place, so repeated calls
// do not add up. A horizontal offset of 100 puts the tab control at x = -95 and the pages at -91.
void MainWindow::placeContent() {
    tabs_->move(kTabLeft - hAxis_.offset, kTabTop - vAxis_.offset);
    for (TabPage* p : pages_)
        if (p) p->move(kPageLeft - hAxis_.offset, kPageTop - vAxis_.offset);
}

void MainWindow::setUpBar(Qt::Orientation o) {
    QScrollBar* bar = scrollBar(o);
    const ScrollAxis& a = axis(o);
    // Changing range or value can emit valueChanged, which would lead through barMoved back into
    // scroll while the bar is half set up.
    const QSignalBlocker quiet(bar);
    if (a.shown) {
        // The bar's value runs to range maximum - page, the far edge of the content + 18.
        bar->setRange(0, a.max - a.page);
        bar->setPageStep(a.page);
        bar->setValue(0);
        bar->setEnabled(true);
        bar->show();
    } else {
        bar->setValue(0);
        bar->setEnabled(false);
        bar->hide();
    }
}

// Qt has already moved the bar when this arrives, whether by arrow, page click or drag, so each
// case is handled as a thumb position.
void MainWindow::barMoved(Qt::Orientation o, int value) { scroll(o, ScrollRequest::Thumb, value); }

void MainWindow::scroll(Qt::Orientation o, ScrollRequest request, int thumb) {
    // The axis decides the resulting position. The bar is then brought to it silently if it
    // differs, as after a wheel step; an unblocked setValue would call scroll again.
    const int pos = axis(o).scroll(request, thumb, clientExtent(o), contentLength(o));
    QScrollBar* bar = scrollBar(o);
    if (bar->value() != pos) {
        const QSignalBlocker quiet(bar);
        bar->setValue(pos);
    }
    placeContent();
}

void MainWindow::wheel(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, int delta) {
    // Other modifiers are masked out, so Alt+Shift still counts as Shift, while Shift and Ctrl
    // together match neither test and scroll vertically.
    const Qt::KeyboardModifiers keys = modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
    const bool horizontal = buttons == Qt::NoButton && (keys == Qt::ShiftModifier || keys == Qt::ControlModifier);
    const Qt::Orientation o = horizontal ? Qt::Horizontal : Qt::Vertical;
    // Content that fits along the chosen axis does not move, and the other axis is not tried
    // instead.
    if (clientExtent(o) >= contentLength(o)) return;
    scroll(o, delta > 0 ? ScrollRequest::PageBack : ScrollRequest::PageForward);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_ && event->type() == QEvent::Resize) {
        relayout();
        // The client area still has to process its own resize, so the event is passed on.
        return false;
    }
    if (event->type() == QEvent::Wheel) {
        auto* w = static_cast<QWheelEvent*>(event);
        const QPoint d = w->angleDelta();
        const int delta = d.y() != 0 ? d.y() : d.x();
        wheel(w->modifiers(), w->buttons(), delta);
        // The event is consumed; otherwise a wheel turn over the tab bar would switch tabs.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::event(QEvent* event) {
    if (static_cast<int>(event->type()) == kGraphEvent) {
        player_->handleGraphEvents();
        return true;
    }
    return QMainWindow::event(event);
}

void MainWindow::runCommand(int id) { handleMenuCommand(*this, id); }

void MainWindow::setCommandEnabled(int id, bool enabled) {
    // Entries that applyExpertMode removed have no action, and for them the call does nothing.
    if (QAction* action = menuAction(menuBar(), id)) action->setEnabled(enabled);
}

// Gives back exactly what csvCommand disabled when the export started.
void MainWindow::csvExportEnded() {
    setCommandEnabled(kCmdSaveCsv, true);
    if (TabPage* page = pages_[1])
        page->setControlsEnabled({ids::kCsvButton, ids::kFrameCountField, ids::kFrameCountStepper}, true);
}

DebugConsole* MainWindow::openDebugConsole() {
    // A QPointer turns null by itself when the console is deleted, so the next call creates a new
    // one.
    if (!debugConsole_) {
        debugConsole_ = new DebugConsole(this, i2cSlaveAddress_);
        debugConsole_->show();
    }
    return debugConsole_;
}

DebugConsole* MainWindow::debugConsole() const { return debugConsole_; }

void MainWindow::closeEvent(QCloseEvent* event) {
    // The shutdown steps run once even if close is called again; the event is accepted each time.
    // The recording is stopped before the display thread.
    if (!closing_) {
        closing_ = true;
        if (debugConsole_) debugConsole_->close();
        program_.videoCapture.stop();
        setCommandEnabled(kCmdBoundaryPixels, true);
        program_.live().setLivePage(kNoLivePage);
        program_.live().stopDisplayThread();
    }
    event->accept();
}

}  // namespace zolviewer
