// SPDX-License-Identifier: MIT
// The frame stream: the read thread reads one frame per bulk transfer into a
// ring of four 1 MiB slots and releases the frame semaphore once per frame.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stop_token>
#include <thread>

#include "ZOL_API.h"
#include "ZOL_API_cameras.h"
#include "device_context.h"
#include "library_call.h"

namespace zol {
namespace {

using Clock = std::chrono::steady_clock;

// Longest single sleep while a read is outstanding; the read thread is woken
// earlier by the transfer's completion or by a stop request.
constexpr auto kWaitSlice = std::chrono::milliseconds(250);
// The pause after a read that brought no frame, before the next one.
constexpr auto kRetryPause = std::chrono::milliseconds(1);

// How one frame read ended.
enum class FrameRead {
    Completed,  // with the byte count
    Failed,
    GivenUp,  // the time limit passed or a stop came; the transfer is cancelled
};

FrameRead readFrame(DeviceContext& c, const std::stop_token& stop, uint8_t* buffer, uint32_t size, uint32_t* count) {
    *count = 0;
    std::shared_ptr<transport::Device> dev = c.currentDevice();
    if (!dev) return FrameRead::Failed;
    const uint8_t pipe = c.bulkInPipe;
    if (!dev->startBulkRead(pipe, buffer, size)) return FrameRead::Failed;
    const auto start = Clock::now();
    for (;;) {
        const auto elapsed = Clock::now() - start;
        const auto limit = std::chrono::milliseconds(kReadLimitMs);
        if (elapsed >= limit || stop.stop_requested()) break;
        auto wait = std::min<Clock::duration>(limit - elapsed, kWaitSlice);
        uint32_t bytes = 0;
        switch (dev->waitBulkRead(std::chrono::ceil<std::chrono::milliseconds>(wait), &bytes)) {
        case transport::ReadWait::Completed: *count = bytes; return FrameRead::Completed;
        case transport::ReadWait::Failed: return FrameRead::Failed;
        case transport::ReadWait::Pending: break;
        }
    }
    // Give up: the transfer is cancelled before the slot can be reused.
    dev->abortPipe(pipe);
    return FrameRead::GivenUp;
}

void readLoop(DeviceContext& c, const std::stop_token& stop) {
    // A stop wakes the transfer wait at once; the wake-up is latched, so one
    // that comes between two waits ends the next.
    const std::stop_callback wakeTransfer(stop, [&c] {
        if (auto dev = c.currentDevice()) dev->interruptWait();
    });
    while (!stop.stop_requested()) {
        FrameRing& ring = c.frameRing;
        if (ring.slotCount == 0) break;
        const uint32_t n = c.frameCounter.load(std::memory_order_relaxed);
        const uint32_t slot = n % ring.slotCount;
        uint32_t count = 0;
        FrameRead r;
        {
            std::lock_guard<std::mutex> slotLock(ring.slotLocks[slot]);
            r = readFrame(c, stop, ring.slots[slot].get(), ring.slotSize, &count);
            if (r == FrameRead::Completed && count > 0) ring.lengths[slot].store(count, std::memory_order_relaxed);
        }
        if (r != FrameRead::Completed || count == 0) {
            c.readThread.pause(kRetryPause);
            continue;
        }
        c.frameCounter.store(n + 1, std::memory_order_release);
        c.frameAvailable.store(1, std::memory_order_release);
        sem_t* sem = c.frameSemaphore.load();
        int value = 0;
        // The semaphore holds at most 60 releases; further ones are dropped.
        if (sem && sem_getvalue(sem, &value) == 0 && value < kSemaphoreMax) sem_post(sem);
    }
}

}  // namespace

// Each start of the library empties it (createStreamResources).
sem_t* defaultFrameSemaphore() {
    static sem_t* sem = [] {
        auto* s = new sem_t;
        if (sem_init(s, 0, 0) != 0) {
            delete s;
            return static_cast<sem_t*>(nullptr);
        }
        return s;
    }();
    return sem;
}

bool createStreamResources(DeviceContext& c, sem_t* sem) {
    FrameRing& ring = c.frameRing;
    for (auto& s : ring.slots) {
        s.reset(new (std::nothrow) uint8_t[kSlotSize]);
        if (!s) {
            for (auto& t : ring.slots) t.reset();
            return false;
        }
    }
    for (auto& l : ring.lengths) l.store(0);
    ring.slotSize = kSlotSize;
    ring.slotCount = kSlotCount;
    if (!sem) return false;
    while (sem_trywait(sem) == 0) {}
    c.frameSemaphore.store(sem);
    return true;
}

void startReadThread(DeviceContext& c) {
    c.readThread.start(
        [&c] {
            c.frameCounter.store(0);
            c.lastFetchedIndex.store(-1);
            c.frameAvailable.store(0);
        },
        [&c](std::stop_token stop) { readLoop(c, stop); });
}

void stopReadThread(DeviceContext& c) { c.readThread.stop(); }

}  // namespace zol

using namespace zol;

extern "C" ZOL_EXPORT int ZOL_GetDataSemaphoHandle(ZOL_HANDLE* handle) {
    if (!handle) return ZOL_BAD_ARGUMENT;
    const LibraryCall call;
    // Before ZOL_Init and after ZOL_Term there is no semaphore to wait on.
    sem_t* sem = call ? call.context().frameSemaphore.load() : nullptr;
    *handle = sem;
    return sem ? ZOL_OK : -1;
}

extern "C" ZOL_EXPORT int ZOL_GetIndex(int* index) {
    if (!index) return ZOL_BAD_ARGUMENT;
    const LibraryCall call;
    *index = call ? static_cast<int>(call.context().frameCounter.load(std::memory_order_acquire)) : 0;
    return ZOL_OK;
}

namespace zol {

int copyNewestFrame(unsigned char* buffer, unsigned int size, unsigned int* length, int* index) {
    const LibraryCall call;
    if (!call) return ZOL_FRAME_NONE;
    DeviceContext& c = call.context();
    if (!c.frameAvailable.load(std::memory_order_acquire)) return ZOL_FRAME_NONE;
    FrameRing& ring = c.frameRing;
    if (ring.slotCount == 0) return ZOL_FRAME_NONE;
    if (!buffer && size > 0) return ZOL_BAD_ARGUMENT;
    for (;;) {
        const uint32_t n = c.frameCounter.load(std::memory_order_acquire);
        const uint32_t slot = (n - 1) % kSlotCount;
        // The read thread holds the slot only while the camera writes into it,
        // which means newer frames exist: read the counter again.
        std::unique_lock<std::mutex> slotLock(ring.slotLocks[slot], std::try_to_lock);
        if (!slotLock.owns_lock()) {
            std::this_thread::yield();
            continue;
        }
        const int32_t previous = c.lastFetchedIndex.exchange(static_cast<int32_t>(n));
        const uint32_t full = ring.lengths[slot].load(std::memory_order_relaxed);
        const uint32_t copied = std::min<uint32_t>(size, full);
        if (copied > 0) std::memcpy(buffer, ring.slots[slot].get(), copied);
        if (length) *length = full;
        if (index) *index = static_cast<int>(n);
        return static_cast<int32_t>(n) == previous ? ZOL_FRAME_SAME : ZOL_FRAME_NEW;
    }
}

}  // namespace zol

extern "C" ZOL_EXPORT int ZOL_GetFrame(unsigned char* buffer, unsigned int size, unsigned int* length) {
    return copyNewestFrame(buffer, size, length, nullptr);
}
