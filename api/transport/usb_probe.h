// SPDX-License-Identifier: MIT
// Telling whether a USB device is the camera, with libusb: the interface
// layout from the active configuration, then the GUID from the device's
// Microsoft OS descriptors. Used by the transport, by the udev helper and by
// the access check.
#pragma once

#include <libusb.h>

#include <vector>

#include "transport/usb_camera_interface.h"
#include "transport/usb_identity.h"

namespace zol::transport::usb {

// Interface 0 of the active configuration is the camera's (read from the
// cached descriptors; the device is not opened).
bool hasCameraInterface(libusb_device* dev);

// The device's vendor:product id is one of `ids`.
bool listedById(libusb_device* dev, const std::vector<UsbId>& ids);

// Asks the open device for its Microsoft OS 2.0 descriptor set (USB 2.01 and
// later), then for its Microsoft OS 1.0 extended properties, and tells whether
// either gives interface 0 the camera's GUID. Each request is bounded in time.
bool announcesCameraGuid(libusb_device_handle* h);

}  // namespace zol::transport::usb
