// SPDX-License-Identifier: MIT
// Interface 0 of a configuration (see usb_camera_interface.h).
#include "transport/usb_camera_interface.h"

namespace zol::transport::usb {

// Finds the camera's interface setting in a libusb configuration, and from it tells whether the
// layout fits a camera and which pipes it offers. Both questions go through the same search and
// answer false when it finds nothing. The pointer it returns leads into the given configuration,
// so it must not be used after that configuration is freed.
const libusb_interface_descriptor* cameraInterfaceSetting(const libusb_config_descriptor& config) {
    for (int i = 0; i < config.bNumInterfaces; ++i) {
        const libusb_interface& itf = config.interface[i];
        for (int a = 0; a < itf.num_altsetting; ++a) {
            const libusb_interface_descriptor& alt = itf.altsetting[a];
            if (alt.bInterfaceNumber == kCameraInterface && alt.bAlternateSetting == 0) return &alt;
        }
    }
    return nullptr;
}

bool isCameraInterfaceLayout(const libusb_config_descriptor& config) {
    const libusb_interface_descriptor* alt = cameraInterfaceSetting(config);
    if (!alt || alt->bInterfaceClass != LIBUSB_CLASS_VENDOR_SPEC) return false;
    for (int e = 0; e < alt->bNumEndpoints; ++e) {
        const libusb_endpoint_descriptor& ep = alt->endpoint[e];
        // The low two bits of bmAttributes are the transfer type, and the top address bit is the
        // direction: 0x81 is IN, 0x01 is OUT.
        if ((ep.bmAttributes & 3) == LIBUSB_TRANSFER_TYPE_BULK && (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN))
            return true;
    }
    return false;
}

bool cameraInterfacePipes(const libusb_config_descriptor& config, std::vector<PipeInfo>* pipes) {
    const libusb_interface_descriptor* alt = cameraInterfaceSetting(config);
    if (!alt) return false;
    // Ordered by the USB transfer type codes 0 to 3, so the masked value indexes it directly and 2
    // gives Bulk.
    static const PipeType kTypes[4] = {PipeType::Control, PipeType::Isochronous, PipeType::Bulk, PipeType::Interrupt};
    std::vector<PipeInfo> out;
    for (int e = 0; e < alt->bNumEndpoints; ++e) {
        const libusb_endpoint_descriptor& ep = alt->endpoint[e];
        out.push_back(PipeInfo{kTypes[ep.bmAttributes & 3], ep.bEndpointAddress});
    }
    // The caller's list is replaced only on success; a false return leaves it as it was.
    if (pipes) *pipes = std::move(out);
    return true;
}

}  // namespace zol::transport::usb
