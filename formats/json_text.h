// JSON text as the tools write it: a string literal with quotes, backslashes
// and control characters escaped. Header-only, so that params/ uses it too.
#pragma once

#include <cstdio>
#include <string>

namespace zolformats {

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

}  // namespace zolformats
