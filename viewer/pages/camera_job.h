// SPDX-License-Identifier: MIT
// One camera operation of a page at a time, off the user-interface thread:
// a table transfer, an EEPROM save or a frame wait takes from a moment to
// several seconds, and the window and the live picture keep going meanwhile.
//
// The work runs on a named worker thread and touches only what it was given;
// when it has ended the worker emits a queued signal, and the finishing step
// runs on the user-interface thread. The wait cursor is shown from the start
// and restored before the finishing step (which shows the outcome); an
// operation that lasts longer than a moment also shows a busy indicator.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <thread>

class QProgressDialog;
class QTimer;
class QWidget;

namespace zolviewer {

class CameraJob : public QObject {
    Q_OBJECT
public:
    // Work on the worker thread; `cancel` is set when the owner goes away.
    using Work = std::function<void(const std::atomic<bool>& cancel)>;
    // The finishing step on the user-interface thread.
    using Finish = std::function<void()>;

    // `owner` carries the busy indicator.
    explicit CameraJob(QWidget* owner);
    // Cancels a running operation and waits for its worker; its finishing step is dropped.
    ~CameraJob() override;

    // Starts `work`; false (and nothing started) while another operation runs.
    bool start(const QString& what, Work work, Finish finish);
    bool busy() const { return busy_; }

    // How long an operation runs before the busy indicator appears.
    static constexpr int kIndicatorDelayMs = 400;

signals:
    // Emitted by the worker when its work has ended (queued to this object's thread).
    void workEnded();
    // Emitted on the user-interface thread after the finishing step.
    void finished();

private:
    void end();

    QWidget* owner_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    Finish finish_;
    bool busy_ = false;
    QTimer* indicatorDelay_;
    QProgressDialog* indicator_ = nullptr;
    QString what_;
};

}  // namespace zolviewer
