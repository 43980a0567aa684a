// SPDX-License-Identifier: MIT
// Parsing of the Microsoft OS descriptors that carry the camera's interface
// GUID, and of the ZOL_USB_ID setting.
#include "transport/usb_identity.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace zol::transport::usb {
namespace {

// Digs device-interface GUID strings out of raw Microsoft OS descriptor bytes and compares them
// with the camera's; it sends no USB request itself. For version 2.0, findMsOs20 reads the BOS
// bytes and yields the vendor code and length with which the caller fetches the set that
// msOs20InterfaceGuids walks. For version 1.0, msOs10VendorCode, msOs10ExtendedPropertiesLength
// and msOs10InterfaceGuids are used in that order, a fetch before each. The functions share no
// state, and a walker that meets a bad length stops and returns what it has found so far. The
// user's id list is parsed separately by parseUsbIds.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened before its shift, because a plain byte promotes to int and a shift by 24
// could reach the sign bit.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// {D8DD60DF-4589-4CC7-9CD2-659D9E648A9F} as it appears on the wire.
constexpr uint8_t kMsOs20PlatformUuid[16] = {0xDF, 0x60, 0xDD, 0xD8, 0x89, 0x45, 0xC7, 0x4C,
                                             0x9C, 0xD2, 0x65, 0x9D, 0x9E, 0x64, 0x8A, 0x9F};

constexpr uint8_t kBosType = 0x0F;
constexpr uint8_t kDeviceCapabilityType = 0x10;
constexpr uint8_t kPlatformCapability = 0x05;

// Descriptor types inside a Microsoft OS 2.0 descriptor set.
enum : uint16_t {
    kSetHeader = 0x00,
    kConfigurationSubset = 0x01,
    kFunctionSubset = 0x02,
    kRegistryProperty = 0x04,
};

// Registry value types that hold text.
enum : uint32_t { kRegSz = 1, kRegExpandSz = 2, kRegMultiSz = 7 };

// UTF-16LE text (an even number of bytes) as plain ASCII; other characters
// become DEL so they can never match an ASCII name.
std::string asciiFromUtf16(const uint8_t* p, size_t bytes) {
    std::string s;
    s.reserve(bytes / 2);
    // The `i + 1 < bytes` bound ignores an odd last byte, so le16 stays inside the text.
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const uint16_t ch = le16(p + i);
        s.push_back(ch < 0x80 ? static_cast<char>(ch) : '\x7F');
    }
    return s;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Taken by value so that trailing NULs, which a descriptor may count in the name length, can be
// cut; with them the size comparison in equalsIgnoreCase would fail.
bool isInterfaceGuidName(std::string name) {
    while (!name.empty() && name.back() == '\0') name.pop_back();
    return equalsIgnoreCase(name, "DeviceInterfaceGUID") || equalsIgnoreCase(name, "DeviceInterfaceGUIDs");
}

// Appends the strings of a text registry value (one string, or several
// separated by NULs) to `out`.
void appendTextValue(uint32_t type, const uint8_t* data, size_t bytes, std::vector<std::string>* out) {
    if (type != kRegSz && type != kRegExpandSz && type != kRegMultiSz) return;
    const std::string text = asciiFromUtf16(data, bytes);
    size_t start = 0;
    // With kRegMultiSz, "A\0B\0\0" gives A (start 0, end 1), then B (start 2, end 3), then an
    // empty piece at 4 that is skipped. The other types stop after the first piece, so whatever
    // follows their NUL is ignored.
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out->emplace_back(text.substr(start, end - start));
        if (type != kRegMultiSz) break;
        start = end + 1;
    }
}

// One registry property descriptor of a Microsoft OS 2.0 set (`p` holds
// exactly its wLength bytes).
void msOs20Property(const uint8_t* p, size_t length, std::vector<std::string>* out) {
    if (length < 8) return;
    const uint16_t type = le16(p + 4);
    const size_t nameLength = le16(p + 6);
    // The data length sits behind a name of variable size, so its two bytes must be known to fit
    // before they are read. A 40-byte name puts the data length at 48 and the data at 50, hence at
    // least 50 bytes in all.
    if (8 + nameLength + 2 > length) return;
    const std::string name = asciiFromUtf16(p + 8, nameLength);
    const size_t dataLength = le16(p + 8 + nameLength);
    const size_t dataAt = 8 + nameLength + 2;
    if (dataAt + dataLength > length) return;
    if (isInterfaceGuidName(name)) appendTextValue(type, p + dataAt, dataLength, out);
}

}  // namespace

std::optional<MsOs20Location> findMsOs20(const uint8_t* bos, size_t length) {
    if (!bos || length < 5 || bos[0] < 5 || bos[1] != kBosType) return std::nullopt;
    // Never read past what arrived, whatever wTotalLength claims.
    const size_t total = std::min<size_t>(length, le16(bos + 2));
    std::optional<MsOs20Location> best;
    uint32_t bestVersion = 0;
    // Capabilities follow the BOS header back to back. The minimum length of 3 checked below
    // covers the type bytes and also guarantees that each step moves forward.
    for (size_t at = bos[0]; at + 3 <= total;) {
        const uint8_t* cap = bos + at;
        const size_t capLength = cap[0];
        if (capLength < 3 || at + capLength > total) break;
        if (cap[1] == kDeviceCapabilityType && cap[2] == kPlatformCapability && capLength >= 20 &&
            std::memcmp(cap + 4, kMsOs20PlatformUuid, 16) == 0) {
            // From byte 20 on come 8-byte records: version in bytes 0 to 3, set length in 4 and 5,
            // vendor code in 6. A 36-byte capability therefore holds two, at 20 and 28.
            for (size_t info = 20; info + 8 <= capLength; info += 8) {
                const uint32_t version = le32(cap + info);
                const uint16_t setLength = le16(cap + info + 4);
                if (setLength < 10) continue;  // cannot even hold the set header
                // Testing `!best` lets a first record with version 0 count; the strict comparison
                // keeps the earlier of two records with equal versions.
                if (!best || version > bestVersion) {
                    best = MsOs20Location{cap[info + 6], setLength};
                    bestVersion = version;
                }
            }
        }
        at += capLength;
    }
    return best;
}

std::vector<std::string> msOs20InterfaceGuids(const uint8_t* set, size_t length) {
    std::vector<std::string> guids;
    if (!set || length < 10 || le16(set) != 10 || le16(set + 2) != kSetHeader) return guids;
    const size_t total = std::min<size_t>(length, le16(set + 8));
    // The property descriptors that follow a function subset header belong to
    // that function, up to the end of the subset.
    int functionInterface = -1;
    // Offset from the start of the set, meaningful only while functionInterface is not negative;
    // -1 stands for "outside any function".
    size_t functionEnd = 0;
    for (size_t at = 10; at + 4 <= total;) {
        const uint8_t* d = set + at;
        const size_t dLength = le16(d);
        if (dLength < 4 || at + dLength > total) break;
        // Has to run before the switch, so that a property lying right after a subset is not
        // credited to that subset's function.
        if (functionInterface >= 0 && at >= functionEnd) functionInterface = -1;
        switch (le16(d + 2)) {
        case kConfigurationSubset: functionInterface = -1; break;
        case kFunctionSubset:
            if (dLength >= 8) {
                functionInterface = d[4];
                const size_t subsetLength = le16(d + 6);
                // The subset length counts its own header: a header at 10 with subset length 140
                // ends at 150. Taking the larger value keeps the end from falling inside the
                // header when the announced length is too small.
                functionEnd = at + std::max(subsetLength, dLength);
            }
            break;
        case kRegistryProperty:
            // Lets through -1 (device or configuration level) and 0 (the camera's interface);
            // properties of other interfaces are dropped.
            if (functionInterface <= 0) msOs20Property(d, dLength, &guids);
            break;
        default: break;
        }
        at += dLength;
    }
    return guids;
}

std::optional<uint8_t> msOs10VendorCode(const uint8_t* d, size_t length) {
    static const uint8_t kSignature[14] = {'M', 0, 'S', 0, 'F', 0, 'T', 0, '1', 0, '0', 0, '0', 0};
    if (!d || length < 18 || d[0] < 18 || d[1] != 0x03) return std::nullopt;
    if (std::memcmp(d + 2, kSignature, sizeof kSignature) != 0) return std::nullopt;
    return d[16];
}

std::optional<uint32_t> msOs10ExtendedPropertiesLength(const uint8_t* h, size_t length) {
    if (!h || length < 10) return std::nullopt;
    const uint32_t total = le32(h);
    if (le16(h + 4) != 0x0100 || le16(h + 6) != kMsOs10ExtendedProperties || total < 10) return std::nullopt;
    return total;
}

std::vector<std::string> msOs10InterfaceGuids(const uint8_t* d, size_t length) {
    std::vector<std::string> guids;
    const auto announced = msOs10ExtendedPropertiesLength(d, length);
    if (!announced) return guids;
    // The announced total is 32 bits wide and comes from the device, so the walk is bounded by the
    // received bytes as well.
    const size_t total = std::min<size_t>(length, *announced);
    const unsigned count = le16(d + 8);
    size_t at = 10;
    for (unsigned i = 0; i < count && at + 14 <= total; ++i) {
        const uint8_t* s = d + at;
        const size_t size = le32(s);
        // The 14 bytes are the fixed fields: size 4, type 4, name length 2, data length 4.
        // Comparing with `total - at` rather than adding to `at` avoids overflow from a huge size,
        // and the loop condition keeps the subtraction from going below zero.
        if (size < 14 || size > total - at) break;
        const uint32_t type = le32(s + 4);
        const size_t nameLength = le16(s + 8);
        // Bad lengths inside a section skip only that section, since its outer size was already
        // checked and still leads to the next one.
        if (10 + nameLength + 4 <= size) {
            const std::string name = asciiFromUtf16(s + 10, nameLength);
            const size_t dataLength = le32(s + 10 + nameLength);
            const size_t dataAt = 10 + nameLength + 4;
            if (dataLength <= size - dataAt && isInterfaceGuidName(name))
                appendTextValue(type, s + dataAt, dataLength, &guids);
        }
        at += size;
    }
    return guids;
}

bool isCameraGuid(std::string_view guid) { return equalsIgnoreCase(trimmed(guid), kCameraInterfaceGuid); }

bool parseUsbIds(std::string_view text, std::vector<UsbId>* out, std::string* error) {
    // Entries are collected here first, so `*out` keeps its old content when a later entry turns
    // out bad.
    std::vector<UsbId> ids;
    auto hex16 = [](std::string_view s, uint16_t* v) {
        // One to four digits are accepted, so the value fits 16 bits: "4b4" reads as 0x04B4, while
        // "0x4b4" fails on its length.
        if (s.empty() || s.size() > 4) return false;
        unsigned value = 0;
        for (char c : s) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
            value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                           ? c - '0'
                                                           : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        }
        *v = static_cast<uint16_t>(value);
        return true;
    };
    if (trimmed(text).empty()) {
        if (out) out->clear();
        return true;
    }
    size_t start = 0;
    for (;;) {
        // Text after the last comma is an entry too, so "04b4:1004," is rejected for its empty
        // second entry. Spaces are trimmed around the whole entry only, not around the colon.
        const size_t comma = text.find(',', start);
        const std::string_view entry =
            trimmed(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        const size_t colon = entry.find(':');
        UsbId id;
        if (colon == std::string_view::npos || !hex16(entry.substr(0, colon), &id.vendor) ||
            !hex16(entry.substr(colon + 1), &id.product)) {
            if (error)
                *error = "ZOL_USB_ID: \"" + std::string(entry) +
                         "\" is not a vendor:product id pair (four hexadecimal digits each, e.g. 04b4:1004)";
            return false;
        }
        ids.push_back(id);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (out) *out = std::move(ids);
    return true;
}

}  // namespace zol::transport::usb
