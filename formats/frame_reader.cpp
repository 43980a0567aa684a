// SPDX-License-Identifier: MIT
#include "formats/frame_reader.h"

#include <semaphore.h>
#include <time.h>

#include "ZOL_API.h"
#include "formats/camera_frame.h"

namespace zolformats {

// Waits on the library's semaphore and reads frames into one buffer sized here. The semaphore is
// fetched only now, so if it is null each waitSignal returns false at once.
FrameReader::FrameReader() : bytes(kFrameBytes) {
    ZOL_HANDLE handle = nullptr;
    ZOL_GetDataSemaphoHandle(&handle);
    semaphore = handle;
}

bool FrameReader::waitSignal(int ms) {
    sem_t* sem = static_cast<sem_t*>(semaphore);
    if (!sem) return false;
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += long(ms % 1000) * 1000000L;
    // sem_clockwait rejects a nanosecond part of a full second or more, so the excess is carried
    // over.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    if (sem_clockwait(sem, CLOCK_MONOTONIC, &until) != 0) return false;  // time-out, or a signal asking to stop
    while (sem_trywait(sem) == 0) {}
    return true;
}

bool FrameReader::readNew() {
    int index = 0;
    ZOL_GetIndex(&index);
    if (index == lastIndex) return false;
    // Stored before the read, so a failed read is not tried again until the index changes or
    // restart is called.
    lastIndex = index;
    frameLength = 0;
    return ZOL_GetFrame(bytes.data(), unsigned(bytes.size()), &frameLength) >= 0;
}

}  // namespace zolformats
