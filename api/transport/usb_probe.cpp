// SPDX-License-Identifier: MIT
// Telling whether a USB device is the camera (see usb_probe.h).
#include "transport/usb_probe.h"

#include <algorithm>
#include <string>

namespace zol::transport::usb {
namespace {

// Decides from cached descriptors and a few control requests whether a libusb device is the
// camera. The layout and id checks need only the device, while the GUID check needs an open
// handle. That check fetches Microsoft OS descriptors, first 2.0 and then 1.0, and hands the bytes
// to the parsers together with the count actually received. Nothing is kept between calls, and a
// failed or short request counts as "no match" for its path.
constexpr unsigned kProbeTimeoutMs = 500;     // one request while probing
constexpr uint8_t kVendorInDevice = 0xC0;     // vendor request, device to host, device recipient
constexpr uint8_t kVendorInInterface = 0xC1;  // the same for an interface

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// One descriptor request with the probe's time limit; the byte count or a libusb error.
int getDescriptor(libusb_device_handle* h, uint8_t type, uint8_t index, uint16_t language, uint8_t* buffer,
                  uint16_t length) {
    // Type goes in the high byte and index in the low one: string descriptor (3) with index 0xEE
    // becomes 0x03EE.
    return libusb_control_transfer(h, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                   static_cast<uint16_t>(type << 8 | index), language, buffer, length, kProbeTimeoutMs);
}

bool anyCameraGuid(const std::vector<std::string>& guids) {
    return std::any_of(guids.begin(), guids.end(), [](const std::string& g) { return isCameraGuid(g); });
}

// The Microsoft OS 2.0 descriptor set named by the BOS descriptor.
bool cameraByMsOs20(libusb_device_handle* h) {
    // The 5-byte header is read first because only its wTotalLength tells how large a buffer the
    // whole BOS descriptor needs.
    uint8_t head[5] = {};
    if (getDescriptor(h, LIBUSB_DT_BOS, 0, 0, head, sizeof head) < 5) return false;
    const uint16_t total = le16(head + 2);
    if (total < 5) return false;
    std::vector<uint8_t> bos(total);
    const int got = getDescriptor(h, LIBUSB_DT_BOS, 0, 0, bos.data(), total);
    if (got < 5) return false;
    // Pass the received count, not `total`: after a short transfer the rest of the buffer is only
    // zero fill.
    const auto where = findMsOs20(bos.data(), static_cast<size_t>(got));
    if (!where) return false;
    std::vector<uint8_t> set(where->totalLength);
    const int n = libusb_control_transfer(h, kVendorInDevice, where->vendorCode, 0, kMsOs20DescriptorIndex, set.data(),
                                          where->totalLength, kProbeTimeoutMs);
    if (n <= 0) return false;
    return anyCameraGuid(msOs20InterfaceGuids(set.data(), static_cast<size_t>(n)));
}

// The Microsoft OS 1.0 extended properties of interface 0.
bool cameraByMsOs10(libusb_device_handle* h) {
    uint8_t sig[18] = {};
    const int got = getDescriptor(h, LIBUSB_DT_STRING, kMsOs10StringIndex, 0, sig, sizeof sig);
    if (got <= 0) return false;
    const auto vendorCode = msOs10VendorCode(sig, static_cast<size_t>(got));
    if (!vendorCode) return false;
    const uint8_t type = kVendorInInterface;
    // This request carries the interface number in the high byte of wValue and the page in the low
    // byte.
    const uint16_t wValue = static_cast<uint16_t>(kCameraInterface << 8);  // interface number, page 0
    uint8_t header[10] = {};
    int n = libusb_control_transfer(h, type, *vendorCode, wValue, kMsOs10ExtendedProperties, header, sizeof header,
                                    kProbeTimeoutMs);
    if (n <= 0) return false;
    const auto total = msOs10ExtendedPropertiesLength(header, static_cast<size_t>(n));
    if (!total) return false;
    // A control transfer's length field has 16 bits, so a larger announced total is clamped rather
    // than truncated: 0x10010 asks for 0xFFFF bytes, not 0x10. The parser then works with what
    // arrived.
    const uint16_t length = static_cast<uint16_t>(std::min<uint32_t>(*total, 0xFFFF));
    std::vector<uint8_t> props(length);
    n = libusb_control_transfer(h, type, *vendorCode, wValue, kMsOs10ExtendedProperties, props.data(), length,
                                kProbeTimeoutMs);
    if (n <= 0) return false;
    return anyCameraGuid(msOs10InterfaceGuids(props.data(), static_cast<size_t>(n)));
}

}  // namespace

bool hasCameraInterface(libusb_device* dev) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(dev, &config) != 0 || !config) return false;
    // The verdict is taken before the descriptor is freed, as the layout check reads through its
    // pointers.
    const bool ok = isCameraInterfaceLayout(*config);
    libusb_free_config_descriptor(config);
    return ok;
}

bool listedById(libusb_device* dev, const std::vector<UsbId>& ids) {
    // Saves the descriptor lookup in the usual case of no listed ids.
    if (ids.empty()) return false;
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(dev, &d) != 0) return false;
    return std::find(ids.begin(), ids.end(), UsbId{d.idVendor, d.idProduct}) != ids.end();
}

// Version 1.0 is also tried when 2.0 answered without the camera's GUID, not just when the device
// lacks 2.0. The handle stays open and remains the caller's.
bool announcesCameraGuid(libusb_device_handle* h) {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(libusb_get_device(h), &d) != 0) return false;
    // Only USB 2.01 and later devices have a BOS descriptor.
    return (d.bcdUSB >= 0x0201 && cameraByMsOs20(h)) || cameraByMsOs10(h);
}

}  // namespace zol::transport::usb
