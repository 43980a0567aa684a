// SPDX-License-Identifier: MIT
// The camera's frame thread: meters the scene, runs the automatic controls,
// completes the queued bulk read with a frame at the frame rate, and flushes
// changed EEPROM images; with the bulk reads it serves.
#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "camera_impl.h"
#include "frame_layout.h"
#include "protocol/camera_protocol.h"

namespace camsim {

namespace reg = zolprotocol::reg;

namespace {

// How often the frame thread looks at the presence path.
constexpr auto kPresenceCheck = std::chrono::milliseconds(20);

}  // namespace

void Camera::Impl::run() {
    pthread_setname_np(pthread_self(), "zol-sim-frames");
    std::unique_lock<std::mutex> lk(m);
    Clock::time_point next = Clock::now();
    while (!stop) {
        auto now = Clock::now();
        Read failed{};
        bool hasFailed = updatePresenceLocked(&failed);
        if (hasFailed) {
            lk.unlock();
            failed.done(false, 0);
            lk.lock();
            continue;
        }
        const bool dirty = stateDirtyLocked();
        if (dirty && now >= flushDue) {
            lk.unlock();
            flushState(false);
            lk.lock();
            continue;
        }
        if (now < next) {
            auto until = next;
            if (!opt.presentPath.empty()) until = std::min(until, now + kPresenceCheck);
            if (dirty) until = std::min(until, flushDue);
            wake.wait_until(lk, until);
            continue;
        }
        const auto period = std::chrono::nanoseconds(1'000'000'000LL / std::max(fps, 1));
        next += period;
        if (next <= now) next = now + period;

        if (!wasPresent) continue;

        // The sensor runs: meter the scene, run the automatic controls. The
        // scene moves 60 steps a second whatever the frame rate (unless it
        // stands still).
        const uint32_t step = opt.sceneStill ? 0 : uint32_t((now - started) * 60 / std::chrono::seconds(1));
        std::array<uint16_t, ImagePipeline::kRegisters> regs;
        std::copy_n(page0.begin(), regs.size(), regs.begin());
        const Scene sc = scene;
        lk.unlock();
        ImagePipeline::Stats st = pipeline.measure(regs.data(), sc, step);
        lk.lock();
        if (stop) break;
        runControlsLocked(st);

        // One frame for a queued read.
        if (!hasPending || (stalled && stepCredit == 0)) continue;
        if (stalled) --stepCredit;
        Read r = std::move(pending);
        hasPending = false;
        inFlight = true;
        // The frame shows the registers and scene as they are now, not as they
        // were metered (the host may have changed them meanwhile).
        std::copy_n(page0.begin(), regs.size(), regs.begin());
        const Scene frameScene = scene;
        pipeline.takeTables(page0.data(), tableVersions);
        const uint8_t format = dataFormat;
        uint32_t length = kFrameBytes;
        if (shortFrames > 0) {
            --shortFrames;
            length = kShortFrameBytes;
        }
        bool corrupt = false;
        if (corruptFrames > 0) {
            --corruptFrames;
            corrupt = true;
        }
        const uint32_t seq = ++sequence;
        lk.unlock();

        work.resize(kFrameBytes);
        pipeline.render(regs.data(), format, frameScene, step, seq, work.data());
        if (corrupt) setFrameWord(work.data(), kFrameWords - 1, 0x009C);
        work.resize(length);

        lk.lock();
        std::swap(work, last);
        bool ok = r.connection == 0 ? presentLocked() : r.connection == connection;
        lk.unlock();
        uint32_t n = 0;
        if (ok) {
            n = std::min(r.size, uint32_t(last.size()));
            std::memcpy(r.buffer, last.data(), n);
            framesSent.fetch_add(1);
        }
        r.done(ok, n);
        lk.lock();
        inFlight = false;
        readIdle.notify_all();
    }
}

bool Camera::Impl::submitLocked(uint64_t conn, bool checkConnection, uint8_t* buffer, uint32_t size,
                                ReadCompletion done) {
    if (!presentLocked()) return false;
    if (checkConnection && (conn == 0 || conn != connection)) return false;
    if (hasPending || !buffer || !done) return false;
    pending = Read{buffer, size, std::move(done), conn};
    hasPending = true;
    pendingSince = Clock::now();
    return true;
}

bool Camera::submitRead(uint8_t* buffer, uint32_t size, ReadCompletion done) {
    bool ok;
    {
        std::lock_guard<std::mutex> lk(impl_->m);
        ok = impl_->submitLocked(0, false, buffer, size, std::move(done));
    }
    if (ok) impl_->wake.notify_all();
    return ok;
}

bool Camera::submitRead(uint64_t connection, uint8_t* buffer, uint32_t size, ReadCompletion done) {
    bool ok;
    {
        std::lock_guard<std::mutex> lk(impl_->m);
        ok = impl_->submitLocked(connection, true, buffer, size, std::move(done));
    }
    if (ok) impl_->wake.notify_all();
    return ok;
}

void Camera::cancelRead() {
    Impl::Read r{};
    bool had = false;
    {
        std::unique_lock<std::mutex> lk(impl_->m);
        impl_->readIdle.wait(lk, [&] { return !impl_->inFlight; });
        if (impl_->hasPending) {
            r = std::move(impl_->pending);
            impl_->hasPending = false;
            had = true;
            impl_->cancelled.fetch_add(1);
            impl_->cancelledAge = Clock::now() - impl_->pendingSince;
        }
    }
    if (had) r.done(false, 0);
}

}  // namespace camsim
