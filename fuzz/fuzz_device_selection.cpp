// SPDX-License-Identifier: MIT
// The settings that select the camera: the simulated camera's options (the
// part of ZOL_DEVICE after "sim:") and ZOL_USB_ID.
//
// A valid state=DIR creates DIR. Every '/' becomes '_', so that only names in
// the working directory (a scratch folder, see scripts/fuzz.sh) are ever made.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "camera.h"
#include "transport/usb_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::replace(text.begin(), text.end(), '/', '_');
    camsim::Options options;
    std::string error;
    camsim::parseOptions(text, &options, &error);
    std::vector<zol::transport::usb::UsbId> ids;
    zol::transport::usb::parseUsbIds(text, &ids, &error);
    return 0;
}
