// SPDX-License-Identifier: MIT
// The live picture control (id 1002): 808 x 808 pixels painted from the
// display bitmap.
#pragma once

#include <QWidget>

namespace zolviewer {

class LiveSession;

class PictureControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 808;
    // Paints the display bitmap of `live`.
    PictureControl(QWidget* parent, const LiveSession& live);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const LiveSession& live_;
};

}  // namespace zolviewer
