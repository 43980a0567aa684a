// Guarded access to the parameter image (the shadow of the mirrored registers
// that a stored parameter set is made from). Every access goes through these,
// so that concurrent callers never see one half of a value from each writer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "register_table.h"

namespace zol {

// The parameter image (576 bytes): header, then register r's two wire bytes at
// 64 + 2r. Exists from ZOL_Init to ZOL_Term.
constexpr size_t kParameterImageSize = 576;

// Stores register r's two wire bytes; does nothing while the library is not running.
void storeInImage(unsigned r, const WireValue& bytes);
// Copies bytes [0, n) of the image; false (and nothing copied) while not running.
bool copyImage(uint8_t* out, size_t n);
// Replaces bytes [0, n) of the image; false while not running.
bool replaceImage(const uint8_t* in, size_t n);
// Register r's two bytes as the image holds them; false while not running.
bool imageRegister(unsigned r, WireValue* out);

}  // namespace zol
