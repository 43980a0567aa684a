// SPDX-License-Identifier: MIT
// JSON text shared by the writers of the parameter set and of a frame's
// metadata.
#pragma once

#include <cstdio>
#include <string>

namespace zolcommon {

// A JSON string literal: quotes, backslashes and control characters escaped.
inline std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

}  // namespace zolcommon
