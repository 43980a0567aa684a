// SPDX-License-Identifier: MIT
// The simulated camera: its construction and shutdown, the control-transfer
// entry point and the frame accessors; the device model's parts live in the
// files camera_impl.h lists.
#include "camera.h"

#include <algorithm>

#include "camera_impl.h"
#include "frame_layout.h"

namespace camsim {

// Builds the device model, starts its frame thread, and passes the public calls on to the shared
// Impl under its mutex m. Construction goes in order: the folder claim, power-up registers with
// the stored ones over them, the EEPROMs, then the limit flag, which reads the sensor-head EEPROM.
// The thread starts last, when the state it shares is complete. Shutdown joins it before failing a
// queued read and writing the state out.
Camera::Impl::Impl(const Options& o) : opt(o), fps(o.fps), scene(o.scene), page0(0x10000, 0) {
    long holder = 0;
    ownsFolder = claimFolderLocked(&holder);  // no other thread yet
    powerUpRegisters();
    loadRegisters();
    initEeproms();
    updateLimitFlagLocked();
    work.resize(kFrameBytes);
    {
        std::lock_guard<std::mutex> lk(m);
        wasPresent = presentLocked();
    }
    thread = std::thread([this] { run(); });
}

Camera::Impl::~Impl() {
    {
        // Setting stop under m keeps the wake-up from slipping in between the frame thread's check
        // of its state and its wait.
        std::lock_guard<std::mutex> lk(m);
        stop = true;
    }
    wake.notify_all();
    thread.join();
    Read failed{};
    bool hasFailed = false;
    {
        std::lock_guard<std::mutex> lk(m);
        if (hasPending) {
            failed = std::move(pending);
            hasPending = false;
            hasFailed = true;
        }
    }
    // The completion is the host's code, so it runs after m is released; a call back into the
    // camera would otherwise block on m.
    if (hasFailed && failed.done) failed.done(false, 0);
    flushState(true);
}

Camera::Camera(const Options& options) : impl_(std::make_unique<Impl>(options)) {}
Camera::~Camera() = default;

const Options& Camera::options() const { return impl_->opt; }

bool Camera::control(const Setup& setup, uint8_t* data, uint32_t* transferred) {
    return control(0, false, setup, data, transferred);
}

bool Camera::control(uint64_t connection, const Setup& setup, uint8_t* data, uint32_t* transferred) {
    return control(connection, true, setup, data, transferred);
}

bool Camera::control(uint64_t connection, bool checkConnection, const Setup& setup, uint8_t* data,
                     uint32_t* transferred) {
    impl_->controlCount.fetch_add(1);
    bool ok, pull = false;
    {
        std::lock_guard<std::mutex> lk(impl_->m);
        ok = impl_->controlLocked(connection, checkConnection, setup, data, transferred);
        // Only answered transfers count down: with unplugAfter at 2, a failed transfer leaves it
        // at 2 and the second good one pulls the cable. That transfer still returns true, since ok
        // is already settled.
        if (ok && impl_->unplugAfter > 0) pull = --impl_->unplugAfter == 0;
    }
    if (pull) unplug();
    return ok;
}

void Camera::setFps(int fps) {
    {
        std::lock_guard<std::mutex> lk(impl_->m);
        impl_->fps = std::clamp(fps, 1, 1000);
    }
    impl_->wake.notify_all();
}

void Camera::setScene(Scene scene) {
    std::lock_guard<std::mutex> lk(impl_->m);
    impl_->scene = scene;
}

uint32_t Camera::framesSent() const { return impl_->framesSent.load(); }
uint32_t Camera::controlTransfers() const { return impl_->controlCount.load(); }
uint32_t Camera::readsCancelled() const { return impl_->cancelled.load(); }

std::chrono::milliseconds Camera::lastCancelledReadAge() const {
    std::lock_guard<std::mutex> lk(impl_->m);
    return std::chrono::duration_cast<std::chrono::milliseconds>(impl_->cancelledAge);
}

std::vector<uint8_t> Camera::lastFrame() const {
    std::lock_guard<std::mutex> lk(impl_->m);
    return impl_->last;
}

uint32_t Camera::frameSequence(const uint8_t* frame) {
    // Eight words carry four bits each above bit 12, lowest digit first: digits 5, 1 and then
    // zeros give 0x15, or 21.
    uint32_t seq = 0;
    for (int k = 0; k < 8; ++k)
        seq |= uint32_t(frameWord(frame, uint32_t(2 * (kSequenceFirstPixel + k) + 1)) >> 12) << (4 * k);
    return seq;
}

}  // namespace camsim
