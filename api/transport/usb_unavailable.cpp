// Builds without libusb (ZOL_BUILD_USB=OFF): no real camera is ever found.
#include "transport/transport.h"

namespace zol::transport {
namespace {

class NoUsbTransport final : public Transport {
public:
    int presentCount() override { return 0; }
    int openFirst(std::unique_ptr<Device>*, std::string*) override { return 2; }
};

}  // namespace

std::unique_ptr<Transport> makeUsbTransport(std::string*) { return std::make_unique<NoUsbTransport>(); }

}  // namespace zol::transport
