// Transport selection from the ZOL_DEVICE setting.
#include "transport/transport.h"

namespace zol::transport {
namespace {

// No camera ever: used when the selection is malformed.
class NoCameraTransport final : public Transport {
public:
    int presentCount() override { return 0; }
    int openFirst(std::unique_ptr<Device>*, std::string*) override { return 2; }
};

}  // namespace

std::unique_ptr<Transport> makeTransport(const std::string& selection, std::string* error) {
    if (selection.empty() || selection == "usb") return makeUsbTransport(error);
    if (selection == "none") return std::make_unique<NoCameraTransport>();
    if (selection == "sim") return makeSimTransport("", error);
    if (selection.rfind("sim:", 0) == 0) return makeSimTransport(selection.substr(4), error);
    if (error) *error = "ZOL_DEVICE: unknown device selection \"" + selection + "\" (expected usb, sim or sim:KEY=VALUE,...)";
    return nullptr;
}

}  // namespace zol::transport
