// SPDX-License-Identifier: MIT
// Who may open USB cameras: the question the udev helper asks for a new
// device, and the explanation the transport gives (with ZOL_DIAG set) when
// this user may not open a device that may be the camera.
#pragma once

#include <libusb.h>

#include <string>

namespace zol::transport {

// Whether a USB device is a camera by the GUID in its Microsoft OS descriptors.
enum class CameraVerdict {
    Camera,
    NotCamera,
    Unknown,  // no such device, USB unavailable, or the device may not be opened
};

// The verdict on the USB device at `bus`/`address`.
CameraVerdict usbDeviceIsCamera(int bus, int address);

// The explanation that this user may not open `dev`, which may be the
// camera: its device node and USB id, and the udev rule that grants access
// (one line per sentence, ending in a newline).
std::string deniedAccessAdvice(libusb_device* dev);

}  // namespace zol::transport
