// Questions about USB cameras asked from outside the library: by the udev
// helper that decides which devices the local user may open, and by zolctl
// when no camera could be opened.
#pragma once

#include <string>

namespace zol::transport {

// Whether the USB device at `bus`/`address` is a camera by the GUID in its
// Microsoft OS descriptors: 1 it is, 0 it is not, -1 it cannot be told (no
// such device, USB unavailable, or the device may not be opened).
int usbDeviceIsCamera(int bus, int address);

// When devices that may be the camera (listed in ZOL_USB_ID, or with a
// vendor-specific interface 0 and a bulk IN endpoint) cannot be opened for
// lack of permission: an explanation naming them and the udev rule that
// grants access. Empty otherwise.
std::string usbAccessAdvice();

}  // namespace zol::transport
