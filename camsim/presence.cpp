// SPDX-License-Identifier: MIT
// Whether the camera is plugged in (and, with a presence path, whether it
// exists), and the connections a host opens on it.
#include <sys/stat.h>

#include "camera_impl.h"

namespace camsim {

bool Camera::Impl::presentLocked() {
    if (!plugged) return false;
    if (opt.presentPath.empty()) return true;
    struct stat st;
    return ::stat(opt.presentPath.c_str(), &st) == 0;
}

// Call with the mutex held. While the camera is absent this ends the connection and moves a
// pending read into *failed; a true result obliges the caller to finish that read, as unplug()
// does.
bool Camera::Impl::updatePresenceLocked(Read* failed) {
    bool now = presentLocked();
    bool hasFailed = false;
    if (!now) {
        connection = 0;
        if (hasPending) {
            *failed = std::move(pending);
            hasPending = false;
            hasFailed = true;
        }
        awbFrames = -1;
    }
    wasPresent = now;
    return hasFailed;
}

bool Camera::present() const {
    std::lock_guard<std::mutex> lk(impl_->m);
    return impl_->presentLocked();
}

bool Camera::open() { return openConnection() != 0; }

uint64_t Camera::openConnection(long* inUseBy) {
    std::lock_guard<std::mutex> lk(impl_->m);
    if (!impl_->presentLocked()) return 0;
    // An open that has to claim the folder reloads the state afterwards, since another program may
    // have changed the files until then.
    if (!impl_->ownsFolder) {
        long holder = 0;
        if (!impl_->claimFolderLocked(&holder)) {
            // An unknown holder (0) becomes -1; an absent camera leaves *inUseBy untouched.
            if (inUseBy) *inUseBy = holder > 0 ? holder : -1;
            return 0;
        }
        impl_->reloadStateLocked();
    }
    // The new number replaces the previous one: after opens returning 5 and 6, connected(5) is
    // false.
    impl_->connection = impl_->nextConnection++;
    impl_->wasPresent = true;
    return impl_->connection;
}

bool Camera::connected(uint64_t connection) const {
    std::lock_guard<std::mutex> lk(impl_->m);
    return connection != 0 && connection == impl_->connection && impl_->presentLocked();
}

void Camera::plug() {
    {
        std::lock_guard<std::mutex> lk(impl_->m);
        impl_->plugged = true;
    }
    impl_->wake.notify_all();
}

void Camera::unplug() {
    Impl::Read r{};
    bool had;
    {
        std::unique_lock<std::mutex> lk(impl_->m);
        impl_->plugged = false;
        had = impl_->updatePresenceLocked(&r);
    }
    // Runs after the mutex is released, so a callback that calls the camera again does not
    // deadlock on it.
    if (had) r.done(false, 0);
    impl_->wake.notify_all();
}

}  // namespace camsim
