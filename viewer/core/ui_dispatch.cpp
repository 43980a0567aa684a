// SPDX-License-Identifier: MIT
#include "core/ui_dispatch.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstdint>
#include <deque>
#include <mutex>

namespace zolviewer {
namespace {

// Work queued by the workers, and an event counter that wakes the
// user-interface thread's event loop. Nothing of Qt crosses threads: the
// workers only take the mutex and write to the counter.
struct Dispatch {
    int wakeFd = -1;
    QSocketNotifier* notifier = nullptr;
    std::mutex queueLock;
    std::deque<std::function<void()>> queue;
};

// Process-wide: the one queue of the user-interface thread, which every
// worker posts to (display, capture, monitor, read-backs) and which the
// program opens and closes around all of them.
std::mutex lifeLock;  // keeps the dispatch alive while a worker posts
Dispatch* current = nullptr;

void drain(Dispatch* d) {
    // One read takes the whole count and clears it; a post after this point
    // is either in the queue taken below or wakes the loop again.
    uint64_t count = 0;
    [[maybe_unused]] ssize_t n = ::read(d->wakeFd, &count, sizeof count);
    std::deque<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(d->queueLock);
        work.swap(d->queue);
    }
    for (auto& w : work) w();
}

}  // namespace

void openUiDispatch() {
    std::lock_guard<std::mutex> life(lifeLock);
    if (current) return;
    auto* d = new Dispatch();
    d->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->wakeFd < 0) {
        delete d;
        return;
    }
    d->notifier = new QSocketNotifier(qintptr(d->wakeFd), QSocketNotifier::Read);
    QObject::connect(d->notifier, &QSocketNotifier::activated, d->notifier, [d] { drain(d); });
    current = d;
}

void closeUiDispatch() {
    Dispatch* d = nullptr;
    {
        std::lock_guard<std::mutex> life(lifeLock);
        d = current;
        current = nullptr;
    }
    if (!d) return;
    delete d->notifier;
    ::close(d->wakeFd);
    delete d;
}

void postToUi(std::function<void()> work) {
    std::lock_guard<std::mutex> life(lifeLock);
    if (!current) return;
    {
        std::lock_guard<std::mutex> lock(current->queueLock);
        current->queue.push_back(std::move(work));
    }
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(current->wakeFd, &one, sizeof one);
}

}  // namespace zolviewer
