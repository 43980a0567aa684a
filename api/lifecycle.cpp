// SPDX-License-Identifier: MIT
// Library lifecycle and the camera connection: ZOL_Init starts the discovery
// thread, which opens the camera when it appears, starts the frame stream and
// closes everything again when the camera goes away.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stop_token>

#include "ZOL_API.h"
#include "ZOL_API_cameras.h"
#include "device_context.h"
#include "library_call.h"

#ifndef ZOL_VERSION_MAJOR
#error "the build must define the library version"
#endif

namespace zol {
namespace {

using namespace std::chrono_literals;

// How long ZOL_Term lets calls in flight finish on the open camera, and then,
// with the camera closed (their transfers fail at once), how long it waits for
// the rest. A call still running after that frees the context itself.
constexpr auto kCallsFinishLimit = 2000ms;
constexpr auto kCallsLeaveLimit = 1000ms;
// How often the discovery thread looks for a camera, or for its going.
constexpr auto kDiscoveryPeriod = 50ms;

// The context of the running library (from ZOL_Init to ZOL_Term); calls reach
// it through the gate of library_call.h. Never destroyed, so a process that
// exits without ZOL_Term does not free it under the running threads.
std::shared_ptr<DeviceContext>& running = *new std::shared_ptr<DeviceContext>();
std::atomic<int32_t> connected{0};
// major, minor, build, revision packed as ZOL_GetVersion reports them.
std::atomic<uint32_t> libraryVersion{0};
// Never destroyed, so a process that exits without ZOL_Term does not stop
// and join the thread while the statics it uses go.
zolcommon::WorkerThread& discovery = *new zolcommon::WorkerThread("zol-discovery");
// ZOL_Init and ZOL_Term run one at a time, whatever threads call them: each
// sees the library either started or stopped, never half-way (two threads
// joining the one discovery thread abort the process). Never destroyed, like
// the state it guards.
std::mutex& lifecycleLock = *new std::mutex();

// Why the running library has no camera it found (ZOL_GetNoCameraReason):
// written by the discovery thread after each try, read by any thread.
// Never destroyed, like the state above.
struct ReasonSlot {
    std::mutex lock;
    transport::NoCameraReason reason;
};
ReasonSlot& noCamera = *new ReasonSlot();

void setNoCameraReason(transport::NoCameraReason reason) {
    std::lock_guard<std::mutex> lock(noCamera.lock);
    noCamera.reason = std::move(reason);
}

// Handles are cleared before anything is released, so every export sees "no
// camera" from that moment; the device itself goes when its last transfer ends.
void closeDevice(DeviceContext& c) {
    std::shared_ptr<transport::Device> old;
    {
        std::lock_guard<std::mutex> lock(c.deviceLock);
        old = std::move(c.device);
        c.device.reset();
        c.devicePath.clear();
    }
    old.reset();
}

// 0 success, 2 no camera can be opened, 1 interface set-up failed.
int openDevice(DeviceContext& c) {
    {
        std::shared_ptr<transport::Device> old;
        std::lock_guard<std::mutex> lock(c.deviceLock);
        old = std::move(c.device);
        c.device.reset();
        c.devicePath.clear();
    }
    std::unique_ptr<transport::Device> opened;
    std::string path;
    int r = c.transport ? c.transport->openFirst(&opened, &path) : 2;
    setNoCameraReason(r == 2 && c.transport ? c.transport->whyNoCamera() : transport::NoCameraReason{});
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
        case transport::PipeType::Interrupt: break;
        default: return 1;
        }
    }
    return 0;
}

// The frame ring, the semaphore and the parameter image of a new context;
// false when they cannot be had.
bool prepareContext(DeviceContext& c) {
    const bool ok = createStreamResources(c) && c.image.create();
    if (!ok) {
        // Without its 4 MiB ring and its image the library runs with no camera.
        std::fprintf(stderr, "ZOL_API: out of memory for the frame ring and the parameter image\n");
    }
    return ok;
}

// Runs on the context ZOL_Init made; ZOL_Term keeps it alive until this ends.
// The ring and the image are freed with the context, once no call uses them.
// `ok`: the context has its ring and image (without them no camera is opened).
void discoveryLoop(DeviceContext& c, bool ok, const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        if (!connected.load()) {
            if (ok && openDevice(c) == 0) {
                connected.store(1);
                if (!c.readThread.running()) startReadThread(c);
            }
        } else if (c.transport->presentCount() == 0) {
            stopReadThread(c);
            closeDevice(c);
            connected.store(0);
        }
        discovery.pause(kDiscoveryPeriod);
    }

    stopReadThread(c);
    closeDevice(c);
    connected.store(0);
    setNoCameraReason({});
}

}  // namespace
}  // namespace zol

using namespace zol;

extern "C" ZOL_EXPORT int ZOL_Init(void) {
    std::lock_guard<std::mutex> lifecycle(lifecycleLock);
    if (running) return 0;  // started already: nothing changes
    libraryVersion.store((ZOL_VERSION_MAJOR & 0xFFu) << 24 | (ZOL_VERSION_MINOR & 0xFFu) << 16 |
                         (ZOL_VERSION_PATCH & 0xFFu) << 8 | (ZOL_VERSION_TWEAK & 0xFFu));

    auto context = std::make_shared<DeviceContext>();
    const char* sel = std::getenv("ZOL_DEVICE");
    std::string error;
    context->transport = transport::makeTransport(sel ? sel : "", &error);
    if (!context->transport) {
        std::fprintf(stderr, "ZOL_API: %s; no camera will be found\n", error.c_str());
        context->transport = transport::makeTransport("none", &error);
    }
    openTrace();

    connected.store(0);
    const bool ok = prepareContext(*context);
    running = context;
    discovery.start([&c = *context, ok](std::stop_token stop) { discoveryLoop(c, ok, stop); });
    // Calls reach the context only now that its ring, semaphore and image exist.
    openGate(std::move(context));
    return 0;
}

extern "C" ZOL_EXPORT int ZOL_Term(void) {
    std::lock_guard<std::mutex> lifecycle(lifecycleLock);
    if (!running) return 0;  // stopped already: nothing changes
    // Calls from now on answer as without a camera; those in flight finish
    // on the camera they began with.
    closeGate();
    const bool finished = waitForCalls(kCallsFinishLimit);
    discovery.stop();
    if (!finished) waitForCalls(kCallsLeaveLimit);
    running.reset();
    closeTrace();
    return 0;
}

extern "C" ZOL_EXPORT int ZOL_GetNoCameraReason(char* buffer, int size) {
    if (!buffer || size <= 0) return -1;
    buffer[0] = '\0';
    transport::NoCameraReason reason;
    {
        std::lock_guard<std::mutex> lock(noCamera.lock);
        reason = noCamera.reason;
    }
    // A camera opened since the last try leaves nothing to explain.
    if (connected.load() || reason.code == transport::NoCameraCode::None) return 0;
    if (reason.text.size() >= static_cast<size_t>(size)) return -2;
    std::memcpy(buffer, reason.text.c_str(), reason.text.size() + 1);
    return static_cast<int>(reason.code);
}

extern "C" ZOL_EXPORT int ZOL_GetStatus(int* status) {
    if (!status) return -1;
    *status = connected.load() ? 1 : 0;
    return 0;
}

extern "C" ZOL_EXPORT int ZOL_GetVersion(unsigned int* version) {
    if (!version) return -1;
    *version = libraryVersion.load();
    return 0;
}
