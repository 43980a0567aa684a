// SPDX-License-Identifier: MIT
// How a USB device tells that it is the camera: the device-interface GUID in
// its Microsoft OS descriptors (2.0 in the BOS descriptor, or 1.0 through
// string descriptor 0xEE), or a vendor:product id the user lists in
// ZOL_USB_ID. Only parsing lives here; the bytes come from the device and
// are never trusted: every length is checked against what was received.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zol::transport::usb {

// The interface identity of the camera.
inline constexpr std::string_view kCameraInterfaceGuid = "{FA8177F0-B233-44DA-9E23-C73D44791D04}";

// Requests of the Microsoft OS descriptors.
inline constexpr uint16_t kMsOs20DescriptorIndex = 7;     // wIndex of the descriptor-set request
inline constexpr uint8_t kMsOs10StringIndex = 0xEE;       // string descriptor index
inline constexpr uint16_t kMsOs10ExtendedProperties = 5;  // wIndex of the extended-properties request

// Where a device's Microsoft OS 2.0 descriptor set is fetched: the vendor
// request code and the set's total length, from the platform capability of
// its BOS descriptor.
struct MsOs20Location {
    uint8_t vendorCode = 0;
    uint16_t totalLength = 0;
};

// Finds the Microsoft OS 2.0 platform capability in a BOS descriptor (as
// many bytes as were received). When it lists several descriptor sets, the
// one for the newest Windows version is taken.
std::optional<MsOs20Location> findMsOs20(const uint8_t* bos, size_t length);

// The device-interface GUIDs that a Microsoft OS 2.0 descriptor set gives
// interface 0: registry properties "DeviceInterfaceGUID"/"DeviceInterfaceGUIDs"
// at device or configuration level, or in the function subset of interface 0.
std::vector<std::string> msOs20InterfaceGuids(const uint8_t* set, size_t length);

// The vendor code from a Microsoft OS 1.0 string descriptor (index 0xEE).
std::optional<uint8_t> msOs10VendorCode(const uint8_t* descriptor, size_t length);

// Total length announced in the header of an extended-properties descriptor
// (its first 10 bytes), or nothing when the header is not one.
std::optional<uint32_t> msOs10ExtendedPropertiesLength(const uint8_t* header, size_t length);

// The device-interface GUIDs in a Microsoft OS 1.0 extended-properties descriptor.
std::vector<std::string> msOs10InterfaceGuids(const uint8_t* descriptor, size_t length);

// True when `guid` names the camera's interface (letter case ignored).
bool isCameraGuid(std::string_view guid);

struct UsbId {
    uint16_t vendor = 0;
    uint16_t product = 0;
    bool operator==(const UsbId&) const = default;
};

// Parses "VVVV:PPPP[,VVVV:PPPP...]" (hexadecimal ids; spaces around entries
// allowed; an empty text lists nothing). Returns false and explains the
// first bad entry in *error.
bool parseUsbIds(std::string_view text, std::vector<UsbId>* out, std::string* error);

}  // namespace zol::transport::usb
