// SPDX-License-Identifier: MIT
#include "pages/defect_detection.h"

#include <cstdio>

#include "imaging/frame_layout.h"

namespace zolviewer {

DefectList detectDefects(const uint8_t* frame, int threshold, int type) {
    DefectList list;
    // Row 0 and column 0 are skipped, so the stored coordinates are the frame's own, counted from
    // 0.
    for (int y = 1; y <= 200; ++y) {
        for (int x = 1; x <= 200; ++x) {
            // The high byte of the pixel's luma word.
            const int v = frame[size_t(kWordsPerRow) * 2 * size_t(y) + 4 * size_t(x) + 3];
            // A value equal to the threshold is defective for both types: with threshold 20, dark
            // takes 20 but not 21, and bright takes 20 but not 19.
            const bool defective = type == kDarkDefects ? v <= threshold : v >= threshold;
            // Once the list is full, further pixels are dropped, so the lowest rows of a bad frame
            // may be absent.
            if (defective && list.count < kDefectEntries) list.pixels[size_t(list.count++)] = {x, y};
        }
    }
    return list;
}

namespace {
void putEntry(DefectTable& table, int index, uint16_t x, uint16_t y) {
    // Four bytes per entry: x = 200, y = 3 at index 2 fills bytes 8 to 11 with 0, 200, 0, 3.
    uint8_t* e = table.data() + 4 * index;
    e[0] = uint8_t(x >> 8);
    e[1] = uint8_t(x & 0xFF);
    e[2] = uint8_t(y >> 8);
    e[3] = uint8_t(y & 0xFF);
}
}  // namespace

void clearDefectTable(DefectTable& table) {
    for (int i = 0; i < kDefectEntries; ++i) putEntry(table, i, kDefectEmpty, kDefectEmpty);
}

void fillDefectTable(DefectTable& table, const DefectList& list) {
    // Clearing first puts the end mark right behind the last pixel, so entries of a longer earlier
    // table cannot reappear.
    clearDefectTable(table);
    for (int i = 0; i < list.count && i < kDefectEntries; ++i)
        putEntry(table, i, uint16_t(list.pixels[size_t(i)].x), uint16_t(list.pixels[size_t(i)].y));
}

DefectPixel defectEntry(const DefectTable& table, int index) {
    const uint8_t* e = table.data() + 4 * index;
    return {(e[0] << 8) | e[1], (e[2] << 8) | e[3]};
}

int defectTableLength(const DefectTable& table) {
    int n = 0;
    while (n < kDefectEntries) {
        const DefectPixel p = defectEntry(table, n);
        // One coordinate of 511 or more is enough to end the table; entries behind it are not
        // counted, even if they hold valid pixels.
        if (p.x >= kDefectEmpty || p.y >= kDefectEmpty) break;
        ++n;
    }
    return n;
}

std::string defectTableText(const DefectTable& table, int type) {
    const int n = defectTableLength(table);
    std::string text;
    text.reserve(10400);
    char line[64];
    std::snprintf(line, sizeof line, "%s (%d)\r\n", type == kDarkDefects ? "Dark" : "Bright", n);
    text += line;
    text += "--------------------\r\n";
    for (int i = 0; i < n; ++i) {
        const DefectPixel p = defectEntry(table, i);
        std::snprintf(line, sizeof line, "%d,%d\r\n", p.x, p.y);
        text += line;
    }
    return text;
}

}  // namespace zolviewer
