// SPDX-License-Identifier: MIT
// The files the simulated camera keeps its state in (EEPROM images, the
// registers): read without ever blocking, written whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace camsim {

enum class StateFileLoad {
    Loaded,      // the file held exactly the expected number of bytes
    NotLoaded,   // no file, or not that long (it is replaced at the next store)
    NotRegular,  // a FIFO, a folder, a device: left alone, never read or replaced
};

// Reads `path` into *out when it is a regular file of exactly `size` bytes.
// Opens without blocking, so a FIFO never waits for a writer.
StateFileLoad loadStateFile(const std::string& path, size_t size, std::vector<uint8_t>* out);

// Writes `bytes` to `path` through a temporary file and a rename, so a crash
// leaves either the old or the new contents. False on failure.
bool storeStateFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace camsim
