// The commands on the camera's connection and frame stream: status, stream, dump.
#include <semaphore.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZOL_API.h"
#include "formats/camera_frame.h"
#include "zolctl_command.h"

namespace zolctl {
namespace {

using zolformats::kFrameBytes;

// A frame is valid when it has the full length and the timing words at both ends.
bool frameValid(const unsigned char* f, unsigned length) {
    using namespace zolformats;
    return length == kFrameBytes && frameWord(f, 0) == kTimingFF00 && frameWord(f, 1) == kTimingStart &&
           frameWord(f, kFrameWords - 2) == kTimingFF00 && frameWord(f, kFrameWords - 1) == kTimingEnd;
}

sem_t* frameSemaphore() {
    ZOL_HANDLE handle = nullptr;
    ZOL_GetDataSemaphoHandle(&handle);
    return static_cast<sem_t*>(handle);
}

// Waits up to `ms` for the next frame signal, then collapses a backlog into it.
bool waitFrameSignal(sem_t* sem, int ms) {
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

}  // namespace

int statusCommand(const Invocation& call) {
    if (!call.args.empty()) return call.usage("status takes no arguments");
    // The library explains on standard error why a camera it found could not
    // be opened (for lack of permission), unless the user chose otherwise.
    setenv("ZOL_DIAG", "1", 0);
    unsigned version = 0;
    ZOL_GetVersion(&version);
    std::printf("API Version %u.%u.%u.%u\n", version >> 24, (version >> 16) & 0xFF, (version >> 8) & 0xFF,
                version & 0xFF);
    if (!openCamera()) {
        std::printf("Camera: not connected\n");
        return kCameraError;
    }
    std::printf("Camera: connected\n");
    unsigned char info[48] = {};
    if (ZOL_GetDevInfo(sizeof info, info) == 0)
        std::printf("Firmware Ver. : %d.%d\n", info[2], info[3]);
    else
        std::printf("Firmware Ver. : (read failed)\n");
    unsigned char st[16] = {};
    if (ZOL_GetDevStatus(sizeof st, st) == 0) {
        std::printf("Status:");
        for (unsigned char b : st) std::printf(" %02X", b);
        std::printf("\n  data format %d, FX2 EEPROM %d, CIS EEPROM %d (0 ready, 1 busy, 2 error, 3 absent)\n", st[1],
                    st[3], st[4]);
    } else {
        std::printf("Status: (read failed)\n");
    }
    return kSuccess;
}

int streamCommand(const Invocation& call) {
    if (!call.args.empty()) return call.usage("stream takes no arguments");
    if (!openCamera()) return kCameraError;
    sem_t* sem = frameSemaphore();
    std::vector<unsigned char> frame(kFrameBytes);
    unsigned shown = 0, valid = 0, invalid = 0;
    int lastIndex = -1, indexAtTick = 0;
    bool haveTick = false;
    auto tick = std::chrono::steady_clock::now();
    while (!stopRequested()) {
        waitFrameSignal(sem, 1000);
        int index = 0;
        ZOL_GetIndex(&index);
        if (index != lastIndex) {
            lastIndex = index;
            unsigned length = 0;
            if (ZOL_GetFrame(frame.data(), kFrameBytes, &length) >= 0) {
                ++shown;
                (frameValid(frame.data(), length) ? valid : invalid)++;
            }
        }
        auto now = std::chrono::steady_clock::now();
        if (now - tick >= std::chrono::seconds(1)) {
            int connected = 0;
            ZOL_GetStatus(&connected);
            int usb = haveTick ? index - indexAtTick : index;
            if (usb < 0) usb = index;  // the counter restarted after a reconnect
            std::printf("%s  fps read:%u camera:%d  valid:%u invalid:%u\n", connected ? "connected" : "no camera",
                        shown, usb, valid, invalid);
            std::fflush(stdout);
            shown = valid = invalid = 0;
            indexAtTick = index;
            haveTick = true;
            tick = now;
        }
    }
    return kSuccess;
}

int dumpCommand(const Invocation& call) {
    if (call.args.size() != 1) return call.usage("dump takes one FILE");
    const std::string& path = call.args[0];
    if (!openCamera()) return kCameraError;
    sem_t* sem = frameSemaphore();
    std::vector<unsigned char> frame(kFrameBytes);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectWaitMs);
    int lastIndex = -1;
    while (!stopRequested() && std::chrono::steady_clock::now() < until) {
        if (!waitFrameSignal(sem, 200)) continue;
        int index = 0;
        ZOL_GetIndex(&index);
        if (index == lastIndex) continue;
        lastIndex = index;
        unsigned length = 0;
        if (ZOL_GetFrame(frame.data(), kFrameBytes, &length) < 0 || !frameValid(frame.data(), length)) continue;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) {
            complain(path + ": " + std::strerror(errno));
            return kCameraError;
        }
        const bool written = std::fwrite(frame.data(), 1, length, f) == length;
        if (std::fclose(f) != 0 || !written) {
            complain(path + ": write failed");
            return kCameraError;
        }
        return kSuccess;
    }
    complain(stopRequested() ? "stopped before a frame came" : "no valid frame came");
    return kCameraError;
}

}  // namespace zolctl
