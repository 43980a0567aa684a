// SPDX-License-Identifier: MIT
// The transport that never finds a camera: for a malformed ZOL_DEVICE, and
// for real cameras in builds without libusb (ZOL_BUILD_USB=OFF).
#include "transport/transport.h"

namespace zol::transport {
namespace {

class NoCameraTransport final : public Transport {
public:
    int presentCount() override { return 0; }
    OpenResult openFirst(std::unique_ptr<Device>*, std::string*) override { return OpenResult::NoCamera; }
};

}  // namespace

std::unique_ptr<Transport> makeNoCameraTransport() { return std::make_unique<NoCameraTransport>(); }

}  // namespace zol::transport
