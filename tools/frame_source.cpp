#include "frame_source.h"

#include <semaphore.h>
#include <time.h>

#include <chrono>

#include "ZOL_API.h"
#include "formats/camera_frame.h"
#include "zolctl_command.h"

namespace zolctl {

bool frameValid(const unsigned char* frame, unsigned length) { return zolformats::checkFrame(frame, length) == 0; }

FrameSource::FrameSource() : bytes(zolformats::kFrameBytes) {
    ZOL_HANDLE handle = nullptr;
    ZOL_GetDataSemaphoHandle(&handle);
    semaphore = handle;
}

bool FrameSource::waitSignal(int ms) {
    sem_t* sem = static_cast<sem_t*>(semaphore);
    if (!sem) return false;
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += long(ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    if (sem_timedwait(sem, &until) != 0) return false;  // time-out, or a signal asking to stop
    while (sem_trywait(sem) == 0) {}
    return true;
}

bool FrameSource::readNew() {
    int index = 0;
    ZOL_GetIndex(&index);
    if (index == lastIndex) return false;
    lastIndex = index;
    frameLength = 0;
    arrivalTime = std::chrono::system_clock::now();
    return ZOL_GetFrame(bytes.data(), unsigned(bytes.size()), &frameLength) >= 0;
}

bool FrameSource::nextValid(int ms) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!stopRequested()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        if (!waitSignal(int(left))) continue;
        if (readNew() && frameValid(frame(), length())) return true;
    }
    return false;
}

}  // namespace zolctl
