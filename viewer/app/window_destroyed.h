// SPDX-License-Identifier: MIT
// Another program may destroy the main window's native window (a window
// manager's "kill", `xdotool windowclose`). Qt keeps running without it; this
// filter notices and closes the window the orderly way instead.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

namespace zolviewer {

class WindowDestroyedFilter : public QAbstractNativeEventFilter {
public:
    explicit WindowDestroyedFilter(QWidget* window) : window_(window) {}
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QPointer<QWidget> window_;
};

}  // namespace zolviewer
