// SPDX-License-Identifier: MIT
// The claim on a state folder: one simulated camera at a time, across
// programs, uses the EEPROM images and registers kept there, as a claimed USB
// interface belongs to one program at a time.
#pragma once

#include <string>

namespace camsim {

class StateFolderLock {
public:
    StateFolderLock() = default;
    ~StateFolderLock() { release(); }
    StateFolderLock(const StateFolderLock&) = delete;
    StateFolderLock& operator=(const StateFolderLock&) = delete;

    // Takes the folder's lock file (an flock, so it goes with the process)
    // without waiting, and writes this process's id into it. When another
    // program holds it, returns false with that program's id in *holder (0
    // when it cannot be told).
    bool acquire(const std::string& folder, long* holder);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace camsim
