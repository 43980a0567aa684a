// Interface 0 of a configuration (see usb_camera_interface.h).
#include "transport/usb_camera_interface.h"

namespace zol::transport::usb {

bool isCameraInterfaceLayout(const libusb_config_descriptor& config) {
    bool ok = false;
    for (int i = 0; i < config.bNumInterfaces && !ok; ++i) {
        const libusb_interface& itf = config.interface[i];
        if (itf.num_altsetting < 1) continue;
        const libusb_interface_descriptor& alt = itf.altsetting[0];
        if (alt.bInterfaceNumber != kCameraInterface || alt.bInterfaceClass != LIBUSB_CLASS_VENDOR_SPEC) continue;
        for (int e = 0; e < alt.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[e];
            if ((ep.bmAttributes & 3) == LIBUSB_TRANSFER_TYPE_BULK && (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN))
                ok = true;
        }
    }
    return ok;
}

bool cameraInterfacePipes(const libusb_config_descriptor& config, std::vector<PipeInfo>* pipes) {
    bool found = false;
    std::vector<PipeInfo> out;
    for (int i = 0; i < config.bNumInterfaces && !found; ++i) {
        const libusb_interface& itf = config.interface[i];
        for (int a = 0; a < itf.num_altsetting; ++a) {
            const libusb_interface_descriptor& alt = itf.altsetting[a];
            if (alt.bInterfaceNumber != kCameraInterface || alt.bAlternateSetting != 0) continue;
            for (int e = 0; e < alt.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& ep = alt.endpoint[e];
                static const PipeType kTypes[4] = {PipeType::Control, PipeType::Isochronous, PipeType::Bulk,
                                                   PipeType::Interrupt};
                out.push_back(PipeInfo{kTypes[ep.bmAttributes & 3], ep.bEndpointAddress});
            }
            found = true;
            break;
        }
    }
    if (found && pipes) *pipes = std::move(out);
    return found;
}

}  // namespace zol::transport::usb
