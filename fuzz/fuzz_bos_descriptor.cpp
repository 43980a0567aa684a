// SPDX-License-Identifier: MIT
// The BOS descriptor walk that finds the Microsoft OS 2.0 platform capability.
#include <cstdint>
#include <cstdlib>

#include "transport/usb_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto where = zol::transport::usb::findMsOs20(data, size);
    // A set too short for its own header is never asked for.
    if (where && where->totalLength < 10) std::abort();
    return 0;
}
