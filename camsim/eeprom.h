// SPDX-License-Identifier: MIT
// One 64 KiB serial EEPROM of the camera: its bytes, its busy period after a
// write, forced states for tests, and the image file it may persist in.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/camera_protocol.h"
#include "state_file.h"

namespace camsim {

class Eeprom {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr uint32_t kSize = 0x10000;

    // States as the device status reports them.
    enum State : uint8_t {
        Ready = zolprotocol::kEepromReady,
        Busy = zolprotocol::kEepromBusy,
        Error = zolprotocol::kEepromError,
        Absent = zolprotocol::kEepromAbsent,
    };

    Eeprom() : bytes_(kSize, 0xFF) {}

    uint8_t state(Clock::time_point now) const {
        if (forced_ != Ready) return forced_;
        return now < busyUntil_ || busyPollsLeft_ > 0 ? Busy : Ready;
    }
    // The state as one status read reports it; a read that reports the chip
    // busy uses up one of the polls it stays busy for.
    uint8_t reportState(Clock::time_point now) {
        uint8_t s = state(now);
        if (s == Busy) {
            ++busyReports_;
            if (forced_ == Ready && busyPollsLeft_ > 0) --busyPollsLeft_;
        }
        return s;
    }
    // Status reads that have reported the chip busy.
    uint32_t busyReports() const { return busyReports_; }
    // After each write the chip also stays busy until this many status reads
    // have seen it busy (0: only the busy time counts).
    void setBusyPolls(int polls) { busyPolls_ = polls > 0 ? polls : 0; }
    // A forced state holds until set back to Ready; Ready also ends a busy period.
    void force(uint8_t state) {
        forced_ = state;
        if (state == Ready) {
            busyUntil_ = Clock::time_point{};
            busyPollsLeft_ = 0;
        }
    }

    // Reads wrap at the end of the chip, like its address counter. Reads are
    // answered while the chip is busy (the controller waits for it), not when
    // it is absent or in error.
    bool read(uint32_t address, uint8_t* out, uint32_t count, Clock::time_point now) const;
    // A write starts the busy period; it fails unless the chip is ready.
    bool write(uint32_t address, const uint8_t* in, uint32_t count, Clock::time_point now, Clock::duration busyTime);

    uint8_t byte(uint32_t address) const { return bytes_[address % kSize]; }
    void setByte(uint32_t address, uint8_t value) {
        bytes_[address % kSize] = value;
        dirty_ = true;
    }
    std::vector<uint8_t>& bytes() { return bytes_; }

    // Persistence: the image file (empty = none).
    void setFile(const std::string& path) { file_ = path; }
    const std::string& file() const { return file_; }
    bool dirty() const { return dirty_; }
    void clearDirty() { dirty_ = false; }
    using Load = StateFileLoad;
    // Loads the file when it is a regular file of the right size. Never blocks.
    Load load();

private:
    std::vector<uint8_t> bytes_;
    uint8_t forced_ = Ready;
    Clock::time_point busyUntil_{};
    int busyPolls_ = 0;
    int busyPollsLeft_ = 0;
    uint32_t busyReports_ = 0;
    std::string file_;
    bool dirty_ = false;
};

}  // namespace camsim
