// SPDX-License-Identifier: MIT
// Builds without libusb (ZOL_BUILD_USB=OFF): no real camera is ever found.
#include "transport/transport.h"

namespace zol::transport {

std::unique_ptr<Transport> makeUsbTransport(std::string*) { return makeNoCameraTransport(); }

}  // namespace zol::transport
