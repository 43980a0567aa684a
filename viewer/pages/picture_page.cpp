#include "pages/picture_page.h"

#include <QLabel>

#include "imaging/display_thread.h"
#include "pages/picture_control.h"
#include "shell/viewer_state.h"

namespace zolviewer {

PicturePage::PicturePage(QWidget* parent, int width) : TabPage(parent, width) {
    setObjectName("102");
    picturePage = this;

    // The playback video shows in this host in place of the live picture.
    videoHost_ = new QWidget(this);
    videoHost_->setObjectName("7001");
    videoHost_->setGeometry(pictureControl()->geometry());
    videoHost_->hide();

    status_ = new QLabel("LIVE", this);
    status_->setObjectName("7002");
    status_->setAlignment(Qt::AlignCenter);
    status_->setGeometry(616, 858, 120, 18);

    livePage = this;
    startDisplayThread();
    picturePageReady = 1;
}

PicturePage::~PicturePage() {
    picturePage = nullptr;
    TabPage* self = this;
    livePage.compare_exchange_strong(self, nullptr);
    stopDisplayThread();
}

void PicturePage::pageSelected() {
    selectDataFormat(0);
    livePage = this;
    calibrationView = 0;
}

void PicturePage::liveHidden() { pictureControl()->hide(); }

void PicturePage::liveShown() { pictureControl()->show(); }

}  // namespace zolviewer
