// SPDX-License-Identifier: MIT
#include "params/parameter_value.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace zolparams {
namespace {

// Translates between what an operator types and the shown value of a parameter. parseShownValue
// tries item texts, then the short names made by hyphenName, then a number; checkedShownValue adds
// the range check and words its refusals with rangeText and acceptedText. For a list, the shown
// value is the item's index.
bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::string hyphenName(std::string_view text) {
    std::string name;
    for (const char ch : text) {
        // The cast keeps a negative char out of isalnum, which is undefined for it.
        if (std::isalnum(static_cast<unsigned char>(ch)))
            name += char(std::tolower(static_cast<unsigned char>(ch)));
        else if (!name.empty() && name.back() != '-')
            name += '-';
    }
    while (!name.empty() && name.back() == '-') name.pop_back();
    return name;
}

std::optional<int> parseShownValue(const CameraParameter& p, std::string_view text) {
    for (size_t i = 0; i < p.items.size(); ++i)
        if (sameText(text, p.items[i])) return int(i);
    // An item without letters or digits has an empty short name, which empty text would otherwise
    // match.
    if (!text.empty())
        for (size_t i = 0; i < p.items.size(); ++i)
            if (sameText(text, hyphenName(p.items[i]))) return int(i);
    const std::string s(text);
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // For empty text end already points at the terminator, hence the separate test; "12x" stops at
    // the x and is refused.
    if (!s.empty() && *end == '\0' && errno == 0 && v >= INT_MIN && v <= INT_MAX) return int(v);
    return std::nullopt;
}

// `why` must not be null: it is written without a test on failure, and left alone on success.
std::optional<int> checkedShownValue(const CameraParameter& p, std::string_view text, std::string* why) {
    const std::optional<int> value = parseShownValue(p, text);
    if (!value) {
        *why = std::string(p.name) + ": '" + std::string(text) + "' is not a number or an item; it takes " +
               acceptedText(p);
        return std::nullopt;
    }
    // This applies to items as well: with a minimum of 1, the text of item 0 parses but is refused
    // here.
    if (*value < p.minimum || *value > p.maximum) {
        *why = std::string(p.name) + ": " + std::to_string(*value) + " is out of range " + rangeText(p) +
               (p.items.empty() ? std::string() : "; it takes " + acceptedText(p));
        return std::nullopt;
    }
    return value;
}

std::string rangeText(const CameraParameter& p) { return std::to_string(p.minimum) + ".." + std::to_string(p.maximum); }

std::string acceptedText(const CameraParameter& p) {
    if (p.items.empty()) return rangeText(p);
    std::string text;
    for (size_t i = 0; i < p.items.size(); ++i) {
        if (int(i) < p.minimum || int(i) > p.maximum) continue;
        // Tests the text and not i, because the first items may have been skipped.
        if (!text.empty()) text += ", ";
        text += "'" + std::string(p.items[i]) + "' (" + hyphenName(p.items[i]) + ", " + std::to_string(i) + ")";
    }
    return text;
}

}  // namespace zolparams
