// SPDX-License-Identifier: MIT
// The exact stills read back by libpng and libtiff themselves: the stored
// 16-bit samples and the metadata, for the tests of the writers and of the
// programs that use them.
#pragma once

#include <png.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace formatstest {

// What a reader found in a file: the stored 16-bit samples, top-down,
// channels interleaved, and the metadata.
struct ReadBack {
    // Side is the width of a square image, -1 for any other shape, and stays 0 when no image was
    // read. Only readPng fills significantBits.
    int side = 0, channels = 0, bitDepth = 0, significantBits = 0;
    std::vector<uint16_t> stored;
    std::map<std::string, std::string> text;  // PNG text chunks or TIFF tags by name
};

// A file that cannot be opened or that libpng rejects gives a default ReadBack, so a caller sees
// side 0 and no samples.
inline ReadBack readPng(const std::string& path) {
    ReadBack out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler installed, libpng reports a fatal error by jumping back here with a
    // nonzero value.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return ReadBack{};
    }
    png_init_io(png, f);
    // Reads through to the end of the file, so text chunks stored after the pixels are found too.
    // The identity transform leaves the 16-bit samples in file byte order.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    out.side = width == height ? int(width) : -1;
    out.channels = png_get_channels(png, info);
    out.bitDepth = png_get_bit_depth(png, info);
    png_color_8p sig = nullptr;
    // For colour this is the smallest of the three depths; without an sBIT chunk it stays 0.
    if (png_get_sBIT(png, info, &sig) != 0)
        out.significantBits = out.channels == 1 ? sig->gray : std::min({sig->red, sig->green, sig->blue});
    png_bytepp rows = png_get_rows(png, info);
    // Here i counts samples, not pixels: a row 200 pixels wide with 3 channels has 600 samples in
    // 1200 bytes. Bytes 0xAB, 0xC0 become 0xABC0.
    for (png_uint_32 y = 0; y < height; ++y)
        for (png_uint_32 i = 0; i < width * png_uint_32(out.channels); ++i)
            out.stored.push_back(uint16_t(rows[y][2 * i] << 8 | rows[y][2 * i + 1]));  // big-endian
    png_textp texts = nullptr;
    const int count = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < count; ++i) out.text[texts[i].key] = std::string(texts[i].text, texts[i].text_length);
    // Frees the rows and texts as well, so both must be copied out before this.
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return out;
}

// Every page of a TIFF file.
inline std::vector<ReadBack> readTiff(const std::string& path) {
    std::vector<ReadBack> pages;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) return pages;
    // TIFFOpen has already loaded the first directory, so the body runs before TIFFReadDirectory
    // moves on.
    do {
        ReadBack page;
        uint32_t width = 0, height = 0;
        uint16_t bits = 0, channels = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &channels);
        page.side = width == height ? int(width) : -1;
        page.channels = channels;
        page.bitDepth = bits;
        std::vector<uint16_t> row(size_t(width) * channels);
        for (uint32_t y = 0; y < height; ++y) {
            // Libtiff delivers 16-bit samples in the machine's own byte order, so no bytes are
            // combined here. One unreadable row discards the pages already gathered.
            if (TIFFReadScanline(tiff, row.data(), y, 0) != 1) return {};
            page.stored.insert(page.stored.end(), row.begin(), row.end());
        }
        const std::pair<const char*, uint32_t> tags[] = {{"ImageDescription", TIFFTAG_IMAGEDESCRIPTION},
                                                         {"Software", TIFFTAG_SOFTWARE},
                                                         {"DateTime", TIFFTAG_DATETIME}};
        for (const auto& [name, tag] : tags) {
            char* value = nullptr;
            // Copies the string, which libtiff owns. An absent tag gets no map entry.
            if (TIFFGetField(tiff, tag, &value) == 1 && value) page.text[name] = value;
        }
        pages.push_back(std::move(page));
    } while (TIFFReadDirectory(tiff) == 1);
    TIFFClose(tiff);
    return pages;
}

}  // namespace formatstest
