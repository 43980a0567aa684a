// SPDX-License-Identifier: MIT
#include "app/signal_close.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

namespace zolviewer {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Process-wide because a signal handler reaches nothing else: the write end
// of the pipe the handler wakes the event loop through, and how many
// termination signals arrived.
int wakeFd = -1;
std::atomic<int> received{0};

extern "C" void onTerminationSignal(int sig) {
    if (received.fetch_add(1) > 0) _exit(128 + sig);  // the orderly close hangs: end now
    const int saved = errno;
    const char byte = char(sig);
    [[maybe_unused]] const ssize_t n = write(wakeFd, &byte, 1);
    errno = saved;
}

}  // namespace

SignalClose::SignalClose(std::function<void()> close, QObject* parent) : QObject(parent), close_(std::move(close)) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    wakeFd = fds[1];
    received = 0;
    notifier_ = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this, fd = fds[0]] {
        char drained[16];
        while (read(fd, drained, sizeof drained) > 0) {}
        if (close_) close_();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kSignals) sigaction(sig, &action, nullptr);
}

SignalClose::~SignalClose() {
    // Back to the default handlers before the pipe goes.
    for (int sig : kSignals) signal(sig, SIG_DFL);
    if (notifier_) {
        const int readFd = int(notifier_->socket());
        delete notifier_;
        close(readFd);
    }
    if (wakeFd >= 0) close(wakeFd);
    wakeFd = -1;
}

}  // namespace zolviewer
