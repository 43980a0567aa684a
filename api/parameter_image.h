// SPDX-License-Identifier: MIT
// The parameter image: the shadow of the mirrored registers that a stored
// parameter set is made from, with the lock that keeps its values whole and
// the header it is made with. Every access goes through here, so concurrent
// callers never see one half of a value from each writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "register_table.h"

namespace zol {

// 576 bytes: the header (bytes 0-8), reserved bytes (9-63), then register r's
// two wire bytes at imageOffset(r).
constexpr size_t kParameterImageSize = 576;
constexpr size_t imageOffset(unsigned r) { return 64 + 2 * size_t(r); }

// The signature that heads the image, a stored parameter set and an
// initialised sensor-head EEPROM: "ZOL", 0, format version 1, 0.
constexpr uint8_t kSignature[6] = {'Z', 'O', 'L', 0, 1, 0};

class ParameterImage {
public:
    // Makes the image: 0xFF everywhere (registers not yet written or read),
    // then the signature and three zero bytes. False when out of memory.
    bool create();
    bool exists() const;

    void store(unsigned r, const WireValue& bytes);
    bool copy(uint8_t* out, size_t n) const;
    bool replace(const uint8_t* in, size_t n);
    bool read(unsigned r, WireValue* out) const;

private:
    mutable std::mutex lock_;
    std::unique_ptr<uint8_t[]> bytes_;
};

// The running library's image, for the exports; each does nothing (false)
// while the library is not running.
// Stores register r's two wire bytes.
void storeInImage(unsigned r, const WireValue& bytes);
// Copies bytes [0, n) of the image.
bool copyImage(uint8_t* out, size_t n);
// Replaces bytes [0, n) of the image.
bool replaceImage(const uint8_t* in, size_t n);
// Register r's two bytes as the image holds them.
bool imageRegister(unsigned r, WireValue* out);

}  // namespace zol
