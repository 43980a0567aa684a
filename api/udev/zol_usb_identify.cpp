// SPDX-License-Identifier: MIT
// zol-usb-identify BUSNUM DEVNUM: run by udev (70-zol-camera.rules) for a new
// USB device; prints ZOL_CAMERA=1 when the device is a ZOL camera by the GUID
// in its Microsoft OS descriptors, so that the rule can give the local user
// access to it. Prints nothing for other devices.
#include <cstdio>
#include <cstdlib>

#include "transport/usb_access.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zol-usb-identify BUSNUM DEVNUM\n");
        return 2;
    }
    char* end1 = nullptr;
    char* end2 = nullptr;
    const long bus = std::strtol(argv[1], &end1, 10);
    const long address = std::strtol(argv[2], &end2, 10);
    if (*end1 || *end2 || bus < 1 || bus > 255 || address < 1 || address > 127) {
        std::fprintf(stderr, "zol-usb-identify: bad bus or device number\n");
        return 2;
    }
    using zol::transport::CameraVerdict;
    const CameraVerdict verdict = zol::transport::usbDeviceIsCamera(static_cast<int>(bus), static_cast<int>(address));
    if (verdict == CameraVerdict::Camera) std::printf("ZOL_CAMERA=1\n");
    return verdict == CameraVerdict::Unknown ? 1 : 0;
}
