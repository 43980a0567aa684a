// Library-internal access to the state that the parameter and persistence
// functions share with the core.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zol {

constexpr size_t kParameterImageSize = 576;

// The parameter image (576 bytes): header, then register r's two wire bytes at
// 64 + 2r. Exists from ZOL_Init to ZOL_Term; nullptr outside that time.
uint8_t* parameterImage();

}  // namespace zol
