// SPDX-License-Identifier: MIT
// Builds without libusb (ZOL_BUILD_USB=OFF): no real camera is ever found.
#include "transport/transport.h"

namespace zol::transport {

std::unique_ptr<Transport> makeUsbTransport(const std::string&, std::string*) { return makeNoCameraTransport(); }

bool listUsbCameras(std::vector<CameraListing>*, std::string*) { return true; }

}  // namespace zol::transport
