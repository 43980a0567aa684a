// SPDX-License-Identifier: MIT
#include "pages/picture_control.h"

#include <QPaintEvent>
#include <QPainter>

#include "imaging/live_session.h"
#include "pages/control_ids.h"

namespace zolviewer {

PictureControl::PictureControl(QWidget* parent, const LiveSession& live) : QWidget(parent), live_(live) {
    setObjectName(QString::number(ids::kPictureControl));
    setFixedSize(kSide, kSide);
    setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel comes from the bitmap
    setAttribute(Qt::WA_NoSystemBackground);
}

void PictureControl::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Only the exposed part, as the bitmap has it: the renderer did the zoom.
    if (DisplayBitmap* bitmap = live_.displayBitmap())
        bitmap->paint(painter, event->region());
    else
        painter.fillRect(event->rect(), Qt::black);
}

}  // namespace zolviewer
