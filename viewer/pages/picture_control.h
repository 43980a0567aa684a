// SPDX-License-Identifier: MIT
// The live picture control (id 1002): 808 x 808 pixels painted from the
// display bitmap.
#pragma once

#include <QWidget>

namespace zolviewer {

class PictureControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 808;
    explicit PictureControl(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zolviewer
