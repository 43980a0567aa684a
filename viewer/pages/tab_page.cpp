// SPDX-License-Identifier: MIT
#include "pages/tab_page.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "ZOL_API.h"
#include "core/command_ids.h"
#include "core/viewer_events.h"
#include "core/viewer_state.h"
#include "imaging/live_session.h"
#include "pages/control_ids.h"
#include "pages/page_controls.h"
#include "pages/page_set.h"
#include "pages/picture_control.h"

namespace zolviewer {

namespace {

// The "Camera Info" panel: captions 6001..6008 and value fields 6101..6108.
const char* const kCameraInfoCaptions[8] = {
    "CIS EEPROM : ",
    "CIS S/N : ",
    "CIS Usage Count : ",
    "CIS Upper Limit : ",
    "Defect Pixel Data : 1111111111111111111111111111111",
    "FPN Data : ",
    "Firmware Ver. : ",
    "FPGA Ver. : ",
};
// What a value field shows until the first camera has been seen.
constexpr const char* kCameraInfoPlaceholder = "-";

// Page buttons that forward a menu command: id, text, command.
struct ForwardButton {
    int id;
    const char* text;
    int command;
};
// The constructor walks this table and the next with fixed counts of 3 and 2, so an added row
// needs its loop bound raised too.
constexpr ForwardButton kTopButtons[] = {
    {ids::kDefaultButton, "Default", kCmdLoadDefault},
    {ids::kDataWriteButton, "Data Write", kCmdSaveParameter},
    {ids::kDataReadButton, "Data Read", kCmdLoadParameter},
};
constexpr ForwardButton kBottomButtons[] = {
    {ids::kVideoCaptureButton, "Video Capture", kCmdVideoCapture},
    {ids::kStillCaptureButton, "Still Capture", kCmdStillCapture},
};

}  // namespace

TabPage::TabPage(QWidget* parent, int width, int liveId, PageSet& pages, LiveSession& live)
    : QWidget(parent), pages_(pages), liveId_(liveId), live_(live) {
    resize(width, kHeight);
    // The pages are laid out in pixels for a small dialog font.
    QFont small = font();
    // Set before the child widgets are made, as the defect caption below is measured with the font
    // in force at that moment.
    small.setPixelSize(11);
    setFont(small);

    picture_ = new PictureControl(this, live);
    picture_->move(8, 40);

    frameRate_ = new QLabel(this);
    // The object name is the control's id in decimal; control() finds widgets by exactly this
    // name.
    frameRate_->setObjectName(QString::number(ids::kFrameRateText));
    frameRate_->setGeometry(448, 13, 260, 18);

    zoom_ = new QComboBox(this);
    zoom_->setObjectName(QString::number(ids::kZoomList));
    // The order matters: the item's index, not its text, goes to the live session as the zoom.
    zoom_->addItems({"100%", "200%", "400%"});
    zoom_->setCurrentIndex(0);
    zoom_->move(730, 10);
    zoom_->resize(80, 22);
    guardWheel(zoom_);
    // activated fires only when the operator picks an item, not on setCurrentIndex, so zoomChosen
    // can set the other page's list without being called back.
    connect(zoom_, &QComboBox::activated, this, &TabPage::zoomChosen);

    for (int k = 0; k < 3; ++k) {
        const ForwardButton& b = kTopButtons[k];
        QPushButton* button = makeButton(this, b.id, b.text, 85);
        // A step of 88 for buttons 85 wide leaves gaps of 3 pixels: x is 8, 96 and 184.
        button->move(8 + 88 * k, 8);
        // The page carries out nothing itself; the click only emits commandRequested with the
        // table's command.
        connect(button, &QPushButton::clicked, this, [this, command = b.command] { sendCommand(command); });
    }
    for (int k = 0; k < 2; ++k) {
        const ForwardButton& b = kBottomButtons[k];
        QPushButton* button = makeButton(this, b.id, b.text);
        button->move(8 + 98 * k, 855);
        connect(button, &QPushButton::clicked, this, [this, command = b.command] { sendCommand(command); });
    }
    // "Save" (hidden): the raw dump of the next frame.
    QPushButton* dump = makeButton(this, ids::kRawDumpButton, "Save");
    // The third place of the bottom row, x = 204, after the buttons at 8 and 106.
    dump->move(8 + 98 * 2, 855);
    dump->hide();
    connect(dump, &QPushButton::clicked, this, [this] { live_.setRawDumpRequest(true); });

    QGroupBox* info = makeGroup(this, ids::kCameraInfoGroup, "Camera Info", 195);
    info->move(kFirstGroupX, 33);
    // Captions and fields are children of the page, not of the group box, so their positions are
    // page coordinates. Being created after the box, they lie above it. The rows run from y = 51
    // to 51 + 18 * 7 = 177.
    for (int k = 0; k < 8; ++k) {
        QLabel* caption = makeText(this, ids::cameraInfoCaption(k), kCameraInfoCaptions[k], 133);
        // The defect caption is longer than its place: only its beginning, up
        // to the colon, shows.
        if (const int colon = caption->text().indexOf(':'); k == 4 && colon > 0)
            caption->resize(caption->fontMetrics().horizontalAdvance(caption->text().left(colon + 1)),
                            caption->height());
        caption->move(845, 51 + 18 * k);
        infoFields_[k] = makeText(this, ids::cameraInfoField(k), kCameraInfoPlaceholder, 170);
        infoFields_[k]->move(980, 51 + 18 * k);
    }
}

void TabPage::setFrameRateText(const QString& text) { frameRate_->setText(text); }

void TabPage::repaintPicture() {
    // Between two pictures only the picture's square changes, unless the zoom
    // or what lies beside it changed.
    if (DisplayBitmap* bitmap = live_.displayBitmap())
        picture_->repaint(bitmap->regionToRepaint());
    else
        picture_->repaint();
}

// Searches all descendants, so controls that a derived page adds are found too, provided they
// carry their id as object name.
QWidget* TabPage::control(int id) const { return findChild<QWidget*>(QString::number(id)); }

void TabPage::setControlsEnabled(std::initializer_list<int> ids, bool enabled) {
    for (int id : ids)
        if (QWidget* w = control(id)) w->setEnabled(enabled);
}

// Ids are built from the row's index; a part the page lacks is skipped, so the same call suits
// pages with different rows.
void TabPage::setSliderRowEnabled(int index, bool enabled) {
    setControlsEnabled({ids::slider(index), ids::valueLabel(index), ids::sliderCaption(index)}, enabled);
}

void TabPage::setListRowEnabled(int index, bool enabled) {
    setControlsEnabled({ids::list(index), ids::listCaption(index)}, enabled);
}

QLabel* TabPage::cameraInfoField(int id) const {
    // Field 6101 gives 0 and 6108 gives 7; an id below the first gives a negative number, which
    // the range test turns into null.
    const int k = id - ids::cameraInfoField(0);
    return k >= 0 && k < ids::kCameraInfoCount ? infoFields_[size_t(k)] : nullptr;
}

void TabPage::setCameraInfoText(int id, const QString& text) {
    if (QLabel* field = cameraInfoField(id)) field->setText(text);
}

// The notifications are numbers of the application's own, hence the switch over int. Returning
// true marks them as handled, and QWidget does not see them.
bool TabPage::event(QEvent* event) {
    switch (static_cast<int>(event->type())) {
    case kPageSelectedEvent: pageSelected(); return true;
    case kLiveHideEvent: liveHidden(); return true;
    case kLiveShowEvent: liveShown(); return true;
    default:
        // Page unselected included: no page acts on it.
        return QWidget::event(event);
    }
}

void TabPage::zoomChosen(int index) {
    // The session is set before zoomChanged is emitted, so a receiver that reads the zoom index
    // from it, as the playback layout does, gets the new value.
    live_.setZoomIndex(index);
    for (TabPage* other : pages_.tabs())
        if (other && other != this) other->zoom_->setCurrentIndex(index);
    // Emitted once, by the page where the choice was made; the other page's list was only set to
    // match.
    emit zoomChanged(index);
}

void selectDataFormat(int format) { ZOL_Set_DataFormat(format); }

}  // namespace zolviewer
