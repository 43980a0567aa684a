// SPDX-License-Identifier: MIT
#include "pages/camera_job.h"

#include <pthread.h>

#include <QApplication>
#include <QCursor>
#include <QProgressDialog>
#include <QTimer>

namespace zolviewer {

CameraJob::CameraJob(QWidget* owner) : QObject(owner), owner_(owner), indicatorDelay_(new QTimer(this)) {
    indicatorDelay_->setSingleShot(true);
    indicatorDelay_->setInterval(kIndicatorDelayMs);
    connect(indicatorDelay_, &QTimer::timeout, this, [this] {
        // Guards against a timeout that is handled when no job is running, which would show an
        // indicator that nothing hides.
        if (!busy_) return;
        if (!indicator_) {
            indicator_ = new QProgressDialog(owner_);
            indicator_->setObjectName("cameraJobProgress");
            indicator_->setWindowTitle("info");
            indicator_->setCancelButton(nullptr);
            indicator_->setRange(0, 0);  // a busy indicator: the library reports no progress
            indicator_->setMinimumDuration(0);
            indicator_->setAutoReset(false);
            indicator_->setAutoClose(false);
            indicator_->setWindowModality(Qt::WindowModal);
        }
        indicator_->setLabelText(what_);
        indicator_->show();
    });
    // The connection must be queued: end() joins the worker, and a direct call would run on that
    // worker and make it join itself.
    connect(this, &CameraJob::workEnded, this, &CameraJob::end, Qt::QueuedConnection);
}

CameraJob::~CameraJob() {
    // Set before the join, so that work which watches the flag can stop early; other work is
    // waited for in full.
    cancel_ = true;
    if (worker_.joinable()) worker_.join();
    if (busy_) QApplication::restoreOverrideCursor();
}

bool CameraJob::start(const QString& what, Work work, Finish finish) {
    if (busy_) return false;
    // Assigning to a thread object that is still joinable would terminate the program.
    if (worker_.joinable()) worker_.join();
    busy_ = true;
    what_ = what;
    finish_ = std::move(finish);
    cancel_ = false;
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    indicatorDelay_->start();
    worker_ = std::thread([this, work = std::move(work)] {
        pthread_setname_np(pthread_self(), "zol-camera-job");
        work(cancel_);
        emit workEnded();
    });
    return true;
}

void CameraJob::end() {
    // The join also makes everything the worker wrote visible to the finishing step.
    if (worker_.joinable()) worker_.join();
    indicatorDelay_->stop();
    if (indicator_) indicator_->hide();
    QApplication::restoreOverrideCursor();
    busy_ = false;
    // The step is moved out and busy_ cleared before the call, so a finishing step may itself
    // start the next job.
    Finish finish = std::move(finish_);
    finish_ = nullptr;
    if (finish) finish();
    emit finished();
}

}  // namespace zolviewer
