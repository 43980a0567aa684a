#include "pages/calibration_page.h"

#include "imaging/display_thread.h"
#include "shell/viewer_state.h"

namespace zolviewer {

CalibrationPage::CalibrationPage(QWidget* parent, int width) : TabPage(parent, width) {
    setObjectName("103");
    calibrationPage = this;
    calibrationPageReady = 1;
}

CalibrationPage::~CalibrationPage() {
    calibrationPage = nullptr;
    TabPage* self = this;
    livePage.compare_exchange_strong(self, nullptr);
    stopDisplayThread();
}

void CalibrationPage::pageSelected() {
    selectDataFormat(1);
    calibrationView = 1;
    livePage = this;
}

}  // namespace zolviewer
