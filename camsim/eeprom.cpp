// SPDX-License-Identifier: MIT
#include "eeprom.h"

namespace camsim {

// Copies bytes in and out of the chip, wrapping addresses at its size; a write that is not empty
// also starts the busy period and marks the image dirty.
bool Eeprom::read(uint32_t address, uint8_t* out, uint32_t count, Clock::time_point now) const {
    uint8_t s = state(now);
    if (s == Error || s == Absent) return false;
    for (uint32_t i = 0; i < count; ++i) out[i] = bytes_[(address + i) % kSize];
    return true;
}

bool Eeprom::write(uint32_t address, const uint8_t* in, uint32_t count, Clock::time_point now,
                   Clock::duration busyTime) {
    if (state(now) != Ready) return false;
    for (uint32_t i = 0; i < count; ++i) bytes_[(address + i) % kSize] = in[i];
    if (count > 0) {
        busyUntil_ = now + busyTime;
        busyPollsLeft_ = busyPolls_;
        dirty_ = true;
    }
    return true;
}

Eeprom::Load Eeprom::load() {
    const Load result = loadStateFile(file_, kSize, &bytes_);
    // Other results leave the flag alone, so a change waiting to be stored stays marked.
    if (result == Load::Loaded) dirty_ = false;
    return result;
}
}  // namespace camsim
