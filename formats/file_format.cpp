// SPDX-License-Identifier: MIT
#include "formats/file_format.h"

#include <strings.h>

#include <cstring>

namespace zolformats {

// Matches the end of a file name against a table of extensions, ignoring case, and takes the first
// hit or a fallback.
FileFormat formatOf(const std::string& file, std::span<const Extension> known) {
    for (const Extension& e : known) {
        const size_t n = std::strlen(e.text);
        // The name must be longer than the extension: "x.PNG" is Png, a bare ".png" is Unknown.
        if (file.size() > n && strncasecmp(file.c_str() + file.size() - n, e.text, n) == 0) return e.format;
    }
    return FileFormat::Unknown;
}

FileFormat chosenFormat(const std::string& file, std::span<const Extension> known, FileFormat otherwise) {
    const FileFormat named = formatOf(file, known);
    return named == FileFormat::Unknown ? otherwise : named;
}

}  // namespace zolformats
