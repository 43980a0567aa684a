// SPDX-License-Identifier: MIT
// One camera's state: the transport, the connection and its discovery
// thread, the frame stream, the status accumulation and the parameter image,
// kept in one place. The flat interface's default camera has one from each
// ZOL_Init to its ZOL_Term; each camera handle has one from ZOL_OpenCamera to
// ZOL_CloseCamera. A context is freed when its owner is done with it and the
// last call that pinned it (library_call.h) has returned.
#pragma once

#include <semaphore.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/worker_thread.h"
#include "parameter_image.h"
#include "protocol/camera_protocol.h"
#include "transport/transport.h"

namespace zol {

constexpr uint32_t kSlotCount = 4;
constexpr uint32_t kSlotSize = 1u << 20;  // 1 MiB
constexpr int kSemaphoreMax = 60;
constexpr int kReadLimitMs = 3000;

struct FrameRing {
    uint32_t slotCount = 0;
    uint32_t slotSize = 0;
    std::array<std::unique_ptr<uint8_t[]>, kSlotCount> slots;
    std::array<std::atomic<uint32_t>, kSlotCount> lengths{};
    // Held by the read thread while a transfer writes into the slot, and by
    // ZOL_GetFrame while it copies out of it, so a copy never sees a frame
    // being overwritten.
    std::array<std::mutex, kSlotCount> slotLocks;
};

struct DeviceContext {
    DeviceContext() = default;
    // Stops its threads before the semaphore of its own goes.
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    // It has its ring and image: without them no camera is opened.
    bool usable = false;
    // How cameras are found and opened (chosen by ZOL_DEVICE at ZOL_Init, or
    // by the device string of ZOL_OpenCamera).
    std::unique_ptr<transport::Transport> transport;
    // Which camera the selection names (transport::cameraKey): no two
    // contexts of the process open the same one.
    std::string cameraKey;

    // 1 while a camera is open (ZOL_GetStatus).
    std::atomic<int32_t> connected{0};

    // Why the discovery thread has no camera it found, after its latest try.
    std::mutex reasonLock;
    transport::NoCameraReason noCameraReason;

    // A shared reference to the open camera, or null when none is open.
    std::shared_ptr<transport::Device> currentDevice() {
        std::lock_guard<std::mutex> lock(deviceLock);
        return device;
    }

    // The open camera ("winusbHandle"): null when none. Transfers take a
    // shared reference under `deviceLock`, so closing never frees a device in use.
    std::mutex deviceLock;
    std::shared_ptr<transport::Device> device;
    std::string devicePath;
    uint8_t bulkInPipe = 0;

    // Frame stream (the read thread is below, last). A camera handle's
    // frame semaphore is its context's own; the default camera's lives as
    // long as the process.
    std::atomic<sem_t*> frameSemaphore{nullptr};
    sem_t ownSemaphore{};
    bool ownSemaphoreMade = false;
    FrameRing frameRing;
    std::atomic<uint32_t> frameCounter{0};
    std::atomic<int32_t> lastFetchedIndex{-1};
    std::atomic<int32_t> frameAvailable{0};

    // Status.
    std::mutex statusLock;
    uint8_t changeBits[zolprotocol::kChangeBitBytes] = {};

    ParameterImage image;

    // Looks for the camera every 50 ms, opens it and starts the read thread,
    // and closes it when it goes.
    zolcommon::WorkerThread discovery{"zol-discovery"};
    // Reads the frames into the ring while a camera is open. Last, so that it
    // ends before anything it uses goes.
    zolcommon::WorkerThread readThread{"zol-read"};
};

// One vendor request on the control pipe. 0 success, 1 no camera (or the
// library not running) or failure.
// `data` holds `length` bytes (sent for OUT, received into for IN).
int vendorRequest(bool in, uint8_t request, uint16_t wValue, uint16_t wIndex, uint8_t* data, uint16_t length,
                  uint32_t* transferred = nullptr);

// The camera's connection (camera_connection.cpp).
// Makes a context for one camera: its transport from `selection` (one
// selection string), its ring with `frameSemaphore` (emptied here) and its
// parameter image. Null with *error when the selection is malformed; a
// context without its ring and image (out of memory) never opens a camera.
std::shared_ptr<DeviceContext> makeContext(const std::string& selection, sem_t* frameSemaphore, std::string* error);
// Starts the context's discovery thread; the camera is looked for from now on.
void startDiscovery(DeviceContext& c);
// Stops the discovery thread: the read thread ends and the camera is closed.
void stopDiscovery(DeviceContext& c);
// Whether a context other than `c` holds the camera `key` names now: a camera
// handle from its opening on, the default camera while it has it open.
bool cameraHeldElsewhere(const std::string& key, const DeviceContext* c);
// Holds `key` for a camera handle's context until releaseCamera; false when
// another context holds it.
bool holdCamera(const std::string& key, DeviceContext* c);
void releaseCamera(DeviceContext* c);

// The default camera's frame semaphore: it lives as long as the process, so
// a consumer still waiting on its handle while the library stops never waits
// on a destroyed semaphore. Null when it cannot be had.
sem_t* defaultFrameSemaphore();

// Frame stream (frame_stream.cpp), run by the discovery thread. The ring is
// freed with its context; `sem` is released once per frame.
bool createStreamResources(DeviceContext& c, sem_t* sem);
// ZOL_GetFrame on the call's camera; `*index` (when not null) gets the
// frame index of the frame copied.
int copyNewestFrame(unsigned char* buffer, unsigned int size, unsigned int* length, int* index);
// Starts the read thread and returns once its frame counter starts from 0.
void startReadThread(DeviceContext& c);
// Stops the read thread (an outstanding transfer is given up at once) and
// returns once it has ended.
void stopReadThread(DeviceContext& c);

// The control-transfer trace (trace.cpp): opened from ZOL_TRACE by the first
// of ZOL_Init and ZOL_OpenCamera, closed when each has its ZOL_Term or
// ZOL_CloseCamera.
void openTrace();
void closeTrace();
void traceControl(const transport::SetupPacket& setup, bool ok, const uint8_t* data, uint32_t count);

}  // namespace zol
