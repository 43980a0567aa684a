// The Calibration page: the second tab, the live picture in grey from the
// camera's calibration data format.
#pragma once

#include "pages/tab_page.h"

namespace zolviewer {

class CalibrationPage : public TabPage {
    Q_OBJECT
public:
    explicit CalibrationPage(QWidget* parent, int width);
    ~CalibrationPage() override;

protected:
    void pageSelected() override;
};

}  // namespace zolviewer
