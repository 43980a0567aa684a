// Interface 0 of a device's active configuration, as libusb parsed it: is it
// the camera's, and which pipes does it have. Only walks the structure; the
// counts in it are libusb's and match its arrays, the values in it are the
// device's and are never trusted.
#pragma once

#include <libusb.h>

#include <vector>

#include "transport/transport.h"

namespace zol::transport::usb {

inline constexpr uint8_t kCameraInterface = 0;

// The first setting of interface 0 (as the device listed it) is
// vendor-specific and has a bulk IN endpoint.
bool isCameraInterfaceLayout(const libusb_config_descriptor& config);

// The endpoints of interface 0, alternate setting 0, as pipes in the device's
// order; false when the configuration has no such setting.
bool cameraInterfacePipes(const libusb_config_descriptor& config, std::vector<PipeInfo>* pipes);

}  // namespace zol::transport::usb
