// SPDX-License-Identifier: MIT
// Choosing one USB camera by serial number or place (see usb_selection.h).
#include "transport/usb_selection.h"

#include <fstream>
#include <iterator>

namespace zol::transport::usb {
namespace {

// Turns the user's camera choice into a UsbSelection and tests devices against it by their place
// on the bus. A path choice compares bus and ports directly; a serial choice builds the sysfs name
// with placeName and reads the serial file there. No state is kept, so each serial test reads
// sysfs again.
constexpr std::string_view kSerialKey = "serial=";
constexpr std::string_view kPathKey = "path=";
constexpr std::string_view kSelectionForms = "usb:serial=SN or usb:path=BUS-PORT[.PORT...], e.g. usb:path=1-2.3";

// A decimal number 1..255 without sign or leading zero; consumed from `text`.
bool takeNumber(std::string_view* text, uint8_t* out) {
    unsigned value = 0;
    size_t digits = 0;
    while (digits < text->size() && (*text)[digits] >= '0' && (*text)[digits] <= '9') {
        value = value * 10 + unsigned((*text)[digits] - '0');
        // Checked after every digit, so a long run of digits cannot overflow `value`: "256" fails
        // at its third digit.
        if (value > 255) return false;
        ++digits;
    }
    if (digits == 0 || value == 0 || (*text)[0] == '0') return false;
    *out = static_cast<uint8_t>(value);
    // Text is consumed only on success; a failed call leaves both `*text` and `*out` as they were.
    text->remove_prefix(digits);
    return true;
}

bool parsePlace(std::string_view text, UsbPlace* out) {
    UsbPlace place;
    if (!takeNumber(&text, &place.bus) || text.empty() || text.front() != '-') return false;
    text.remove_prefix(1);
    for (;;) {
        uint8_t port = 0;
        // The depth is tested before the push, so seven ports pass and an eighth fails. For
        // "1-2.3" the bus is 1 and the loop stores 2, then 3; a trailing '.' fails here because no
        // digit follows.
        if (!takeNumber(&text, &port) || place.ports.size() == kMaxPortDepth) return false;
        place.ports.push_back(port);
        if (text.empty()) break;
        if (text.front() != '.') return false;
        text.remove_prefix(1);
    }
    *out = std::move(place);
    return true;
}

}  // namespace

bool parseUsbSelection(std::string_view text, UsbSelection* out, std::string* error) {
    UsbSelection selection;
    // A bare "serial=" falls through both branches to the error, since an empty serial number
    // selects nothing.
    if (text.substr(0, kSerialKey.size()) == kSerialKey && text.size() > kSerialKey.size()) {
        selection.by = UsbSelection::By::Serial;
        selection.serial = std::string(text.substr(kSerialKey.size()));
    } else if (text.substr(0, kPathKey.size()) == kPathKey &&
               parsePlace(text.substr(kPathKey.size()), &selection.place)) {
        selection.by = UsbSelection::By::Path;
    } else {
        if (error)
            *error = "ZOL_DEVICE: malformed camera selection \"usb:" + std::string(text) + "\" (expected " +
                     std::string(kSelectionForms) + ")";
        return false;
    }
    *out = std::move(selection);
    return true;
}

std::string placeName(const UsbPlace& place) {
    if (place.ports.empty()) return {};
    std::string name = std::to_string(place.bus) + "-";
    for (size_t i = 0; i < place.ports.size(); ++i) {
        if (i > 0) name += '.';
        name += std::to_string(place.ports[i]);
    }
    return name;
}

std::optional<std::string> serialNumberOf(const UsbPlace& place) {
    const std::string name = placeName(place);
    // Without this check a root hub's empty name would produce a path that names no device.
    if (name.empty()) return std::nullopt;
    std::ifstream in("/sys/bus/usb/devices/" + name + "/serial", std::ios::binary);
    if (!in) return std::nullopt;
    std::string serial{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!serial.empty() && serial.back() == '\n') serial.pop_back();  // the kernel ends the attribute with one
    return serial;
}

bool isSelected(const UsbSelection& selection, const UsbPlace& place) {
    switch (selection.by) {
    case UsbSelection::By::Any: return true;
    case UsbSelection::By::Path: return place == selection.place;
    // A device without a readable serial yields nullopt, which never equals a string, so it is not
    // selected.
    case UsbSelection::By::Serial: return serialNumberOf(place) == selection.serial;
    }
    return false;
}

}  // namespace zol::transport::usb
