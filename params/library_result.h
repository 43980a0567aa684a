// SPDX-License-Identifier: MIT
// The answer of one device library call, kept whole: ZOL_OK, or the code of
// its failure as the public headers name it (ZOL_FAILED, ZOL_BAD_ARGUMENT,
// ZOL_EEPROM_..., ...). It cannot be read as a truth value by mistake, where
// 0 would mean success.
#pragma once

#include "ZOL_API_cameras.h"

namespace zolparams {

class LibraryResult {
public:
    constexpr explicit LibraryResult(int code) : code_(code) {}

    constexpr bool ok() const { return code_ == ZOL_OK; }
    // The library's own number, for the texts that tell it and for exit codes.
    constexpr int code() const { return code_; }
    constexpr bool operator==(const LibraryResult&) const = default;

private:
    int code_;
};

}  // namespace zolparams
