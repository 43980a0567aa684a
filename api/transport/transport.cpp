// Transport selection from the ZOL_DEVICE setting.
#include "transport/transport.h"

namespace zol::transport {

std::unique_ptr<Transport> makeTransport(const std::string& selection, std::string* error) {
    if (selection.empty() || selection == "usb") return makeUsbTransport(error);
    if (selection == "none") return makeNoCameraTransport();
    if (selection == "sim") return makeSimTransport("", error);
    if (selection.rfind("sim:", 0) == 0) return makeSimTransport(selection.substr(4), error);
    if (error)
        *error = "ZOL_DEVICE: unknown device selection \"" + selection + "\" (expected usb, sim or sim:KEY=VALUE,...)";
    return nullptr;
}

}  // namespace zol::transport
