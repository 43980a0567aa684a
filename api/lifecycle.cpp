// SPDX-License-Identifier: MIT
// The flat interface's lifecycle: ZOL_Init makes the default camera's context
// and starts its discovery thread (camera_connection.cpp), ZOL_Term stops it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// The default camera's context (from ZOL_Init to ZOL_Term); calls reach it
// through the gate of library_call.h. Never destroyed, so a process that
// exits without ZOL_Term does not free it under the running threads.
std::shared_ptr<DeviceContext>& running = *new std::shared_ptr<DeviceContext>();
// major, minor, build, revision packed as ZOL_GetVersion reports them.
std::atomic<uint32_t> libraryVersion{0};
// ZOL_Init and ZOL_Term run one at a time, whatever threads call them: each
// sees the library either started or stopped, never half-way (two threads
// joining the one discovery thread abort the process). Never destroyed, like
// the state it guards.
std::mutex& lifecycleLock = *new std::mutex();

}  // namespace
}  // namespace zol

using namespace zol;

extern "C" ZOL_EXPORT int ZOL_Init(void) {
    std::lock_guard<std::mutex> lifecycle(lifecycleLock);
    if (running) return 0;  // started already: nothing changes
    libraryVersion.store((ZOL_VERSION_MAJOR & 0xFFu) << 24 | (ZOL_VERSION_MINOR & 0xFFu) << 16 |
                         (ZOL_VERSION_PATCH & 0xFFu) << 8 | (ZOL_VERSION_TWEAK & 0xFFu));

    // The default camera is the first one ZOL_DEVICE names.
    const char* setting = std::getenv("ZOL_DEVICE");
    std::string error;
    std::shared_ptr<DeviceContext> context =
        makeContext(transport::splitSelections(setting ? setting : "").front(), defaultFrameSemaphore(), &error);
    if (!context) {
        std::fprintf(stderr, "ZOL_API: %s; no camera will be found\n", error.c_str());
        context = makeContext("none", defaultFrameSemaphore(), &error);
    }
    openTrace();

    // Its camera is this library's from now on, unless a camera handle has it
    // (then the discovery thread takes it once the handle lets it go).
    holdCamera(context->cameraKey, context.get());
    running = context;
    startDiscovery(*context);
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
    stopDiscovery(*running);
    if (!finished) waitForCalls(kCallsLeaveLimit);
    running.reset();
    closeTrace();
    return 0;
}

extern "C" ZOL_EXPORT int ZOL_GetNoCameraReason(char* buffer, int size) {
    if (!buffer || size <= 0) return -1;
    buffer[0] = '\0';
    const LibraryCall call;
    if (!call) return 0;  // not started: nothing is known
    DeviceContext& c = call.context();
    transport::NoCameraReason reason;
    {
        std::lock_guard<std::mutex> lock(c.reasonLock);
        reason = c.noCameraReason;
    }
    // A camera opened since the last try leaves nothing to explain.
    if (c.connected.load() || reason.code == transport::NoCameraCode::None) return 0;
    if (reason.text.size() >= static_cast<size_t>(size)) return -2;
    std::memcpy(buffer, reason.text.c_str(), reason.text.size() + 1);
    return static_cast<int>(reason.code);
}

extern "C" ZOL_EXPORT int ZOL_GetStatus(int* status) {
    if (!status) return -1;
    const LibraryCall call;
    *status = call && call.context().connected.load() ? 1 : 0;
    return 0;
}

extern "C" ZOL_EXPORT int ZOL_GetVersion(unsigned int* version) {
    if (!version) return -1;
    *version = libraryVersion.load();
    return 0;
}
