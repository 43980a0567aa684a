// SPDX-License-Identifier: MIT
#include "params/parameter_value.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace zolparams {
namespace {

bool sameText(std::string_view a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

}  // namespace

std::optional<int> parseShownValue(const CameraParameter& p, std::string_view text) {
    const std::string s(text);
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (!s.empty() && *end == '\0' && errno == 0 && v >= INT_MIN && v <= INT_MAX) return int(v);
    for (size_t i = 0; i < p.items.size(); ++i)
        if (sameText(text, p.items[i])) return int(i);
    return std::nullopt;
}

std::string rangeText(const CameraParameter& p) { return std::to_string(p.minimum) + ".." + std::to_string(p.maximum); }

}  // namespace zolparams
