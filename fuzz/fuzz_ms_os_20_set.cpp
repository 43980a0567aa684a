// SPDX-License-Identifier: MIT
// The Microsoft OS 2.0 descriptor set: subsets, registry properties, GUIDs.
#include <cstdint>

#include "transport/usb_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const std::string& guid : zol::transport::usb::msOs20InterfaceGuids(data, size))
        zol::transport::usb::isCameraGuid(guid);
    return 0;
}
