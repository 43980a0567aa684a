// SPDX-License-Identifier: MIT
#include "register_table.h"

namespace zol {

WireValue encodeValue(Encoding encoding, int value) {
    // Work on the two's-complement bits so that INT_MIN and friends are cut
    // like any other out-of-range value.
    const uint32_t bits = static_cast<uint32_t>(value);
    switch (encoding) {
    case Encoding::SignMagnitude: {
        const uint32_t magnitude = value < 0 ? 0u - bits : bits;
        return {uint8_t(value < 0 ? 1 : 0), uint8_t(magnitude & 0xFF)};
    }
    case Encoding::NineBit: return {uint8_t((bits >> 8) & 1), uint8_t(bits & 0xFF)};
    case Encoding::Plain:
    default: return {uint8_t((bits >> 8) & 0xFF), uint8_t(bits & 0xFF)};
    }
}

int decodeValue(Encoding encoding, const WireValue& b) {
    switch (encoding) {
    case Encoding::SignMagnitude: return (b[0] & 1) ? -int(b[1]) : int(b[1]);
    case Encoding::NineBit: return int(b[1]) - 256 * (b[0] & 1);
    case Encoding::Plain:
    default: return int(b[0]) * 256 + int(b[1]);
    }
}

}  // namespace zol
