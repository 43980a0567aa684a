// SPDX-License-Identifier: MIT
// Waiting on a frame semaphore with a time limit on the monotonic clock, so
// that setting the wall clock neither cuts a wait short nor stretches it.
#pragma once

#include <semaphore.h>

#include <cerrno>
#include <ctime>

namespace zolcommon {

// Waits up to `ms` milliseconds for `sem`: true when it was released. A
// signal handler's interruption goes on waiting for the rest of the time
// when `resumeInterrupted`, and ends the wait otherwise.
inline bool waitForRelease(sem_t* sem, int ms, bool resumeInterrupted) {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += long(ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (sem_clockwait(sem, CLOCK_MONOTONIC, &until) == 0) return true;
        if (errno != EINTR || !resumeInterrupted) return false;
    }
}

}  // namespace zolcommon
