// SPDX-License-Identifier: MIT
// The file formats the tools write, and how a file's name chooses one: its
// extension (any case) when it names a format of the kind asked, else what
// the user chose otherwise (the type picked in a file chooser).
#pragma once

#include <span>
#include <string>

namespace zolformats {

enum class FileFormat { Unknown, Bmp, Png, Tiff, Avi, Mkv };

struct Extension {
    const char* text;  // ".png"
    FileFormat format;
};

// Stills: the 8-bit BMP and the exact 16-bit PNG and TIFF.
inline constexpr Extension kStillExtensions[] = {
    {".bmp", FileFormat::Bmp}, {".png", FileFormat::Png}, {".tif", FileFormat::Tiff}, {".tiff", FileFormat::Tiff}};
// Recordings: AVI of JPEG frames, lossless Matroska/FFV1.
inline constexpr Extension kRecordingExtensions[] = {{".avi", FileFormat::Avi}, {".mkv", FileFormat::Mkv}};

// The format `file`'s extension names among `known`; Unknown when none.
FileFormat formatOf(const std::string& file, std::span<const Extension> known);

// The format `file`'s extension names among `known`, else `otherwise`.
FileFormat chosenFormat(const std::string& file, std::span<const Extension> known, FileFormat otherwise);

}  // namespace zolformats
