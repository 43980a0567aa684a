// SPDX-License-Identifier: MIT
// The viewer's settings file "ZOL_Viewer.ini" in the working directory: section
// "ZOL_Viewer" with the integer keys "WindowMode" and "ExpertMode". Read and
// written like the platform's profile files: case-insensitive names, a value
// counts by its leading decimal digits, other content is kept as it is.
#pragma once

#include <string>

namespace zolviewer {

inline constexpr const char* kSettingsFileName = "ZOL_Viewer.ini";
inline constexpr const char* kSettingsSection = "ZOL_Viewer";

// Integer value of `key` in `section` of an ini text: leading blanks, an
// optional sign and the leading decimal digits count (wrapping like a 32-bit
// word); `fallback` when the key is missing, empty or has no digits.
int profileInt(const std::string& text, const std::string& section, const std::string& key, int fallback);

// The ini text with `key` of `section` set to `value`: the key's line is
// rewritten in place, a missing key is added at the end of its section and a
// missing section at the end of the text. Everything else stays.
std::string withProfileString(const std::string& text, const std::string& section, const std::string& key,
                              const std::string& value);

struct ViewerSettings {
    int windowMode = 0;
    int expertMode = 0;
};

// Reads both keys from "ZOL_Viewer.ini" in `directory` (the working directory
// when empty) and writes both back as decimal text, creating the file when it
// is missing. A file that cannot be read counts as empty; a failed write is
// ignored.
ViewerSettings readViewerSettings(const std::string& directory = std::string());

}  // namespace zolviewer
