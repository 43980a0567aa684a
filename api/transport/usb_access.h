// SPDX-License-Identifier: MIT
// Who may open USB cameras: the question the udev helper asks for a new
// device, and the explanation the transport gives (with ZOL_DIAG set) when
// this user may not open a device that may be the camera.
#pragma once

#include <libusb.h>

#include <string>

namespace zol::transport {

// Whether the USB device at `bus`/`address` is a camera by the GUID in its
// Microsoft OS descriptors: 1 it is, 0 it is not, -1 it cannot be told (no
// such device, USB unavailable, or the device may not be opened).
int usbDeviceIsCamera(int bus, int address);

// The explanation that this user may not open `dev`, which may be the
// camera: its device node and USB id, and the udev rule that grants access
// (one line per sentence, ending in a newline).
std::string deniedAccessAdvice(libusb_device* dev);

}  // namespace zol::transport
