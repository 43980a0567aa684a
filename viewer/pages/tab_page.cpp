#include "pages/tab_page.h"

#include <QComboBox>
#include <QLabel>

#include "ZOL_API.h"
#include "pages/picture_control.h"
#include "shell/viewer_events.h"
#include "shell/viewer_state.h"

namespace zolviewer {

TabPage::TabPage(QWidget* parent, int width) : QWidget(parent) {
    resize(width, kHeight);

    picture_ = new PictureControl(this);
    picture_->move(8, 40);

    frameRate_ = new QLabel(this);
    frameRate_->setObjectName("1003");
    frameRate_->setGeometry(448, 13, 260, 18);

    zoom_ = new QComboBox(this);
    zoom_->setObjectName("4101");
    zoom_->addItems({"100%", "200%", "400%"});
    zoom_->setCurrentIndex(0);
    zoom_->move(730, 10);
    zoom_->resize(80, zoom_->sizeHint().height());
    connect(zoom_, &QComboBox::activated, this, &TabPage::zoomChosen);
}

void TabPage::setFrameRateText(const QString& text) { frameRate_->setText(text); }

void TabPage::repaintPicture() { picture_->update(); }

void TabPage::setControlsEnabled(std::initializer_list<int> ids, bool enabled) {
    for (int id : ids)
        if (QWidget* w = findChild<QWidget*>(QString::number(id))) w->setEnabled(enabled);
}

bool TabPage::event(QEvent* event) {
    switch (static_cast<int>(event->type())) {
    case kPageSelectedEvent:
        pageSelected();
        return true;
    case kLiveHideEvent:
        liveHidden();
        return true;
    case kLiveShowEvent:
        liveShown();
        return true;
    default:
        // Page unselected included: no page acts on it.
        return QWidget::event(event);
    }
}

void TabPage::zoomChosen(int index) {
    zoomIndex = index;
    for (TabPage* other : {picturePage.load(), calibrationPage.load()})
        if (other && other != this) other->zoom_->setCurrentIndex(index);
}

void selectDataFormat(int format) {
    const unsigned char entry[3] = {0, static_cast<unsigned char>(format), 0};
    ZOL_SetDevStatus(2, entry);
}

}  // namespace zolviewer
