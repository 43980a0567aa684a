// SPDX-License-Identifier: MIT
// The library's state from one ZOL_Init to its ZOL_Term: the transport, the
// connection, the frame stream, the status accumulation and the parameter
// image, kept in one place. Each ZOL_Init makes a fresh context; it is freed
// when ZOL_Term and the last call that pinned it (library_call.h) are done.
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
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    // How cameras are found and opened (chosen by ZOL_DEVICE at ZOL_Init).
    std::unique_ptr<transport::Transport> transport;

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

    // Frame stream (the read thread is below, last).
    std::atomic<sem_t*> frameSemaphore{nullptr};
    FrameRing frameRing;
    std::atomic<uint32_t> frameCounter{0};
    std::atomic<int32_t> lastFetchedIndex{-1};
    std::atomic<int32_t> frameAvailable{0};

    // Status.
    std::mutex statusLock;
    uint8_t changeBits[zolprotocol::kChangeBitBytes] = {};

    ParameterImage image;

    // Reads the frames into the ring while a camera is open. Last, so that it
    // ends before anything it uses goes.
    zolcommon::WorkerThread readThread{"zol-read"};
};

// One vendor request on the control pipe. 0 success, 1 no camera (or the
// library not running) or failure.
// `data` holds `length` bytes (sent for OUT, received into for IN).
int vendorRequest(bool in, uint8_t request, uint16_t wValue, uint16_t wIndex, uint8_t* data, uint16_t length,
                  uint32_t* transferred = nullptr);

// Frame stream (frame_stream.cpp), run by the discovery thread. The ring is
// freed with its context.
bool createStreamResources(DeviceContext& c);
// Starts the read thread and returns once its frame counter starts from 0.
void startReadThread(DeviceContext& c);
// Stops the read thread (an outstanding transfer is given up at once) and
// returns once it has ended.
void stopReadThread(DeviceContext& c);

// The control-transfer trace (trace.cpp): opened by ZOL_Init from ZOL_TRACE.
void openTrace();
void closeTrace();
void traceControl(const transport::SetupPacket& setup, bool ok, const uint8_t* data, uint32_t count);

}  // namespace zol
