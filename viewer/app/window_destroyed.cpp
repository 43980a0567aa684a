// SPDX-License-Identifier: MIT
#include "app/window_destroyed.h"

#include <xcb/xcb.h>

#include <QMetaObject>

namespace zolviewer {

bool WindowDestroyedFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !window_) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY) return false;
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    if (!window_->testAttribute(Qt::WA_WState_Created) || destroyed->window != xcb_window_t(window_->winId()))
        return false;
    // Closed after this event has been handled, as from the close box.
    QMetaObject::invokeMethod(window_, &QWidget::close, Qt::QueuedConnection);
    return false;
}

}  // namespace zolviewer
