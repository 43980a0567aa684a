// SPDX-License-Identifier: MIT
// Which USB camera the user asked for (ZOL_DEVICE=usb:serial=SN or
// usb:path=BUS-PORT[.PORT...]), the names cameras are shown by, and the
// serial number the kernel read from a device at its connection. Only the
// chosen camera is ever opened: both are told without opening a device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zol::transport::usb {

// A USB device's place: its bus number and the port numbers from the root
// hub down, as libusb_get_port_numbers gives them.
struct UsbPlace {
    uint8_t bus = 0;
    std::vector<uint8_t> ports;
    bool operator==(const UsbPlace&) const = default;
};

struct UsbSelection {
    enum class By { Any, Serial, Path };
    By by = By::Any;
    std::string serial;  // By::Serial: the serial-number string, exactly
    UsbPlace place;      // By::Path
};

// USB allows at most seven tiers of hubs below the root hub.
inline constexpr size_t kMaxPortDepth = 7;

// Parses what follows "usb:" in ZOL_DEVICE: "serial=SN" (SN not empty, taken
// as it is) or "path=BUS-PORT[.PORT...]" (decimal numbers 1..255, at most
// kMaxPortDepth ports). Returns false and explains the problem in *error.
bool parseUsbSelection(std::string_view text, UsbSelection* out, std::string* error);

// The place as the kernel names the device in sysfs, "1-2.3"; empty when
// there are no ports (a root hub).
std::string placeName(const UsbPlace& place);

// The device's serial-number string as the kernel read it at connection
// (sysfs), or nothing when it has none. Reading it opens no device.
std::optional<std::string> serialNumberOf(const UsbPlace& place);

// True when the device at `place` is the one `selection` asks for.
bool isSelected(const UsbSelection& selection, const UsbPlace& place);

}  // namespace zol::transport::usb
