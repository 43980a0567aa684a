// SPDX-License-Identifier: MIT
// The Microsoft OS 1.0 descriptors: string descriptor 0xEE, the header of the
// extended properties and the properties themselves (the same bytes as each).
#include <cstdint>

#include "transport/usb_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace usb = zol::transport::usb;
    usb::msOs10VendorCode(data, size);
    usb::msOs10ExtendedPropertiesLength(data, size);
    for (const std::string& guid : usb::msOs10InterfaceGuids(data, size)) usb::isCameraGuid(guid);
    return 0;
}
