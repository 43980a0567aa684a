// SPDX-License-Identifier: MIT
// Faults tests and demos inject: a stalled or stepped stream, short and
// damaged frames, failing transfers, a cable pulled after some transfers, and
// EEPROMs that are busy, in error or absent.
#include <algorithm>

#include "camera_impl.h"

namespace camsim {

void Camera::stallStream(bool stalled) {
    {
        std::lock_guard<std::mutex> lk(impl_->m);
        impl_->stalled = stalled;
        if (!stalled) impl_->stepCredit = 0;
    }
    impl_->wake.notify_all();
}

void Camera::stepFrames(int count) {
    {
        std::lock_guard<std::mutex> lk(impl_->m);
        impl_->stepCredit += std::max(count, 0);
    }
    impl_->wake.notify_all();
}

void Camera::sendShortFrames(int count) {
    std::lock_guard<std::mutex> lk(impl_->m);
    impl_->shortFrames = std::max(count, 0);
}

void Camera::corruptFrames(int count) {
    std::lock_guard<std::mutex> lk(impl_->m);
    impl_->corruptFrames = std::max(count, 0);
}

void Camera::failNextTransfers(int count) {
    std::lock_guard<std::mutex> lk(impl_->m);
    impl_->failNext = std::max(count, 0);
}

void Camera::failRequest(uint8_t code, bool fail) {
    std::lock_guard<std::mutex> lk(impl_->m);
    impl_->failCodes.set(code, fail);
}

void Camera::unplugAfterTransfers(int count) {
    std::lock_guard<std::mutex> lk(impl_->m);
    impl_->unplugAfter = std::max(count, 0);
}

void Camera::setEepromState(int which, int state) {
    if (which < 0 || which > 1 || state < 0 || state > 3) return;
    std::lock_guard<std::mutex> lk(impl_->m);
    impl_->eeprom[which].force(uint8_t(state));
}

void Camera::setEepromBusyTime(int milliseconds) {
    std::lock_guard<std::mutex> lk(impl_->m);
    impl_->busyTime = std::chrono::milliseconds(std::max(milliseconds, 0));
}

void Camera::setEepromBusyPolls(int polls) {
    std::lock_guard<std::mutex> lk(impl_->m);
    for (auto& e : impl_->eeprom) e.setBusyPolls(polls);
}

}  // namespace camsim
