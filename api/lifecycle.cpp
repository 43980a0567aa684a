// Library lifecycle and the camera connection: ZOL_Init starts the discovery
// thread, which opens the camera when it appears, starts the frame stream and
// closes everything again when the camera goes away.
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ZOL_API.h"
#include "device_context.h"

#ifndef ZOL_VERSION_MAJOR
#error "the build must define the library version"
#endif

namespace zol {
namespace {

using namespace std::chrono_literals;

// Replaced (zeroed) by every ZOL_Init; never null, so exports called outside
// ZOL_Init..ZOL_Term find an empty context.
DeviceContext* ctx = new DeviceContext();
std::atomic<int32_t> discoveryState{0};
std::atomic<int32_t> discoveryRun{0};
std::atomic<int32_t> connected{0};
uint16_t libraryVersion[4] = {0, 0, 0, 0};
std::unique_ptr<transport::Transport> activeTransport;
// Kept on the heap so a process that exits without ZOL_Term is not aborted by
// the destructor of a still-joinable thread.
std::thread& discovery = *new std::thread();
// Lets ZOL_Term cut the discovery thread's 50 ms pause short.
std::mutex pauseLock;
std::condition_variable pauseWake;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Handles are cleared before anything is released, so every export sees "no
// camera" from that moment; the device itself goes when its last transfer ends.
void closeDevice() {
    DeviceContext& c = *ctx;
    std::shared_ptr<transport::Device> old;
    {
        std::lock_guard<std::mutex> lock(c.deviceLock);
        c.readState.store(0);
        old = std::move(c.device);
        c.device.reset();
        c.devicePath.clear();
    }
    old.reset();
}

// 0 success, 2 no camera can be opened, 1 interface set-up failed.
int openDevice() {
    DeviceContext& c = *ctx;
    {
        std::shared_ptr<transport::Device> old;
        std::lock_guard<std::mutex> lock(c.deviceLock);
        old = std::move(c.device);
        c.device.reset();
        c.devicePath.clear();
    }
    std::unique_ptr<transport::Device> opened;
    std::string path;
    int r = activeTransport ? activeTransport->openFirst(&opened, &path) : 2;
    if (r != 0 || !opened) return r == 1 ? 1 : 2;
    if (path.size() > 255) path.resize(255);

    std::shared_ptr<transport::Device> dev(std::move(opened));
    {
        std::lock_guard<std::mutex> lock(c.deviceLock);
        c.device = dev;
        c.devicePath = path;
    }
    if (!dev->querySpeed()) return 1;
    std::vector<transport::PipeInfo> pipes;
    if (!dev->queryInterface(&pipes)) return 1;
    for (const auto& p : pipes) {
        switch (p.type) {
            case transport::PipeType::Bulk:
                if (p.id & 0x80) c.bulkInPipe = p.id;
                break;
            case transport::PipeType::Interrupt:
                break;
            default:
                return 1;
        }
    }
    return 0;
}

void discoveryThread() {
    pthread_setname_np(pthread_self(), "zol-discovery");
    DeviceContext& c = *ctx;
    connected.store(0);
    releaseStreamResources();
    c.image.reset();
    bool ok = createStreamResources();
    c.image.reset(new (std::nothrow) uint8_t[kParameterImageSize]);
    if (c.image) {
        std::memset(c.image.get(), 0xFF, kParameterImageSize);
        const uint8_t header[9] = {'Z', 'O', 'L', 0, 1, 0, 0, 0, 0};
        std::memcpy(c.image.get(), header, sizeof header);
    }
    if (!ok || !c.image) {
        // Without its 4 MiB ring the library cannot stream; it runs with no camera.
        std::fprintf(stderr, "ZOL_API: out of memory for the frame ring\n");
    }
    discoveryState.store(1);

    while (discoveryRun.load()) {
        if (!connected.load()) {
            if (ok && c.image && openDevice() == 0) {
                connected.store(1);
                if (c.readState.load() != 1) startReadThread();
            }
        } else if (activeTransport->presentCount() == 0) {
            stopReadThread();
            closeDevice();
            connected.store(0);
        }
        std::unique_lock<std::mutex> lock(pauseLock);
        pauseWake.wait_for(lock, 50ms, [] { return !discoveryRun.load(); });
    }

    stopReadThread();
    closeDevice();
    releaseStreamResources();
    c.image.reset();
    connected.store(0);
    discoveryState.store(2);
}

}  // namespace

DeviceContext& context() { return *ctx; }

std::shared_ptr<transport::Device> currentDevice() {
    std::lock_guard<std::mutex> lock(ctx->deviceLock);
    return ctx->device;
}

uint8_t* parameterImage() { return ctx->image.get(); }

}  // namespace zol

using namespace zol;

extern "C" ZOL_EXPORT int ZOL_Init(void) {
    if (discoveryState.load() == 1) return 0;
    libraryVersion[0] = ZOL_VERSION_MAJOR;
    libraryVersion[1] = ZOL_VERSION_MINOR;
    libraryVersion[2] = ZOL_VERSION_PATCH;
    libraryVersion[3] = ZOL_VERSION_TWEAK;

    const char* sel = std::getenv("ZOL_DEVICE");
    std::string error;
    activeTransport = transport::makeTransport(sel ? sel : "", &error);
    if (!activeTransport) {
        std::fprintf(stderr, "ZOL_API: %s; no camera will be found\n", error.c_str());
        activeTransport = transport::makeTransport("none", &error);
    }
    openTrace();

    discoveryState.store(0);
    discoveryRun.store(1);
    delete ctx;
    ctx = new DeviceContext();
    discovery = std::thread(discoveryThread);
    while (discoveryState.load() == 0) sleepMs(1);
    return 0;
}

extern "C" ZOL_EXPORT int ZOL_Term(void) {
    {
        std::lock_guard<std::mutex> lock(pauseLock);
        discoveryRun.store(0);
    }
    pauseWake.notify_all();
    if (discoveryState.load() == 1) {
        while (discoveryState.load() == 1) sleepMs(1);
    }
    if (discovery.joinable()) discovery.join();
    activeTransport.reset();
    closeTrace();
    return 0;
}

extern "C" ZOL_EXPORT int ZOL_GetStatus(int* status) {
    if (!status) return -1;
    *status = connected.load() ? 1 : 0;
    return 0;
}

extern "C" ZOL_EXPORT int ZOL_GetVersion(unsigned int* version) {
    if (!version) return -1;
    *version = (libraryVersion[0] & 0xFFu) << 24 | (libraryVersion[1] & 0xFFu) << 16 |
               (libraryVersion[2] & 0xFFu) << 8 | (libraryVersion[3] & 0xFFu);
    return 0;
}
