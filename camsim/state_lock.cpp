// SPDX-License-Identifier: MIT
#include "state_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace camsim {

namespace {
constexpr const char* kLockFile = "camera.lock";
}

bool StateFolderLock::acquire(const std::string& folder, long* holder) {
    if (held()) return true;
    *holder = 0;
    const std::string path = (std::filesystem::path(folder) / kLockFile).string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    // A folder where no lock file can be made keeps nothing either (the
    // camera then holds its state in memory only): nothing to share.
    if (fd < 0) return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char text[24] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        if (n > 0) *holder = std::strtol(text, nullptr, 10);
        ::close(fd);
        return false;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        const ssize_t w = ::pwrite(fd, pid.data(), pid.size(), 0);
        (void)w;  // the id only helps the message of a program that finds the camera busy
    }
    fd_ = fd;
    return true;
}

void StateFolderLock::release() {
    if (fd_ < 0) return;
    if (::ftruncate(fd_, 0) != 0) {
        // The stale id names a process that no longer holds the lock: harmless.
    }
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace camsim
