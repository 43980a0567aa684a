// SPDX-License-Identifier: MIT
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

// The camera's interface is interface 0, alternate setting 0: the first such
// setting in the device's order (a broken device may list interface 0 twice,
// or its settings out of order), or null. The probe and the open both read
// this one setting, so that a device the probe takes for a camera is one the
// open finds the pipes on.
const libusb_interface_descriptor* cameraInterfaceSetting(const libusb_config_descriptor& config);

// That setting is vendor-specific and has a bulk IN endpoint.
bool isCameraInterfaceLayout(const libusb_config_descriptor& config);

// The endpoints of that setting as pipes, in the device's order; false (and
// `*pipes` left alone) when the configuration has no such setting.
bool cameraInterfacePipes(const libusb_config_descriptor& config, std::vector<PipeInfo>* pipes);

}  // namespace zol::transport::usb
