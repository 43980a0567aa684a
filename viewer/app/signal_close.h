// SPDX-License-Identifier: MIT
// Termination signals (SIGTERM, SIGINT, SIGHUP) close the viewer the same
// orderly way as the window's close box: recording finished, threads ended
// before the library, settings kept, exit status 0. A second signal while
// that close still runs ends the process at once.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace zolviewer {

class SignalClose : public QObject {
    Q_OBJECT
public:
    // `close` runs on the user-interface thread when the first signal arrives.
    explicit SignalClose(std::function<void()> close, QObject* parent = nullptr);
    ~SignalClose() override;

private:
    std::function<void()> close_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace zolviewer
