// zolctl: a command-line window on the camera through libZOL_API.
//   zolctl status   connection, library and firmware versions, status bytes
//   zolctl stream   frames per second and frame validity, once a second
#include <semaphore.h>
#include <signal.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ZOL_API.h"

namespace {

volatile sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

constexpr unsigned kFrameBytes = 163216;

// A frame is valid when it has the full length and the timing words at both ends.
bool frameValid(const unsigned char* f, unsigned length) {
    if (length != kFrameBytes) return false;
    auto word = [f](size_t i) { return static_cast<unsigned>(f[2 * i] | f[2 * i + 1] << 8); };
    const size_t last = kFrameBytes / 2;
    return word(0) == 0xFF00 && word(1) == 0x0080 && word(last - 2) == 0xFF00 && word(last - 1) == 0x009D;
}

bool waitConnected(int ms) {
    for (int i = 0; i < ms && !stopRequested; ++i) {
        int s = 0;
        if (ZOL_GetStatus(&s) == 0 && s == 1) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

int status() {
    unsigned version = 0;
    ZOL_GetVersion(&version);
    std::printf("API Version %u.%u.%u.%u\n", version >> 24, (version >> 16) & 0xFF, (version >> 8) & 0xFF,
                version & 0xFF);
    if (!waitConnected(500)) {
        // A camera this user may not open has been explained on standard
        // error by the library (ZOL_DIAG, set in main).
        std::printf("Camera: not connected\n");
        return 1;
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
    return 0;
}

int stream() {
    ZOL_HANDLE handle = nullptr;
    ZOL_GetDataSemaphoHandle(&handle);
    sem_t* sem = static_cast<sem_t*>(handle);
    std::vector<unsigned char> frame(kFrameBytes);
    unsigned shown = 0, valid = 0, invalid = 0;
    int lastIndex = -1, indexAtTick = 0;
    bool haveTick = false;
    auto tick = std::chrono::steady_clock::now();
    while (!stopRequested) {
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += 1;
        if (sem && sem_timedwait(sem, &until) == 0) {
            while (sem_trywait(sem) == 0) {
            }
        }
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
            std::printf("%s  fps read:%u camera:%d  valid:%u invalid:%u\n",
                        connected ? "connected" : "no camera", shown, usb, valid, invalid);
            std::fflush(stdout);
            shown = valid = invalid = 0;
            indexAtTick = index;
            haveTick = true;
            tick = now;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd != "status" && cmd != "stream") {
        std::fprintf(stderr, "usage: zolctl status | stream\n");
        return 2;
    }
    // The library explains on standard error why a camera it found could not
    // be opened (for lack of permission), unless the user chose otherwise.
    if (cmd == "status") setenv("ZOL_DIAG", "1", 0);
    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);
    ZOL_Init();
    int r = cmd == "status" ? status() : (waitConnected(1000), stream());
    ZOL_Term();
    return r;
}
