// SPDX-License-Identifier: MIT
#include "params/camera_parameters.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "ZOL_API.h"

namespace zolparams {
namespace {

// Converts camera parameters between the values the camera holds and those a user is shown, and
// looks parameters up in one shared table, table::kRows. Reads go through get and then fromCamera;
// writes go through toCamera and then set. The lookups scan the table in order and return a
// pointer to the first matching row, or null when none matches.
std::string printed(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Sizes are compared first because std::equal reads as many characters of b as a has. The casts
// keep tolower defined for characters that are negative as char.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// Scaled examples: Milliseconds turns 100 into "7.2ms", Gain turns 16 into "x1.000", Matrix turns
// 128 into "1.00". Integer prints as unsigned, so a negative v shows as a large number.
std::string formatLevel(LabelFormat format, int v) {
    // The products are formed in double precision, as the camera documents them.
    switch (format) {
    case LabelFormat::Integer: {
        char text[32];
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(v));
        return text;
    }
    case LabelFormat::Milliseconds: return printed("%.1fms", v * 0.072);
    case LabelFormat::Gain: return printed("x%.3f", v * 0.0625);
    case LabelFormat::Decibel: return printed("%.3fdB", v * 0.0352);
    case LabelFormat::Matrix: return printed("%.2f", v * 0.0078125);
    case LabelFormat::AlcParameter: return printed("%.4f", v * 0.0625);
    }
    return {};
}

std::string CameraParameter::valueText(int value) const {
    // The sign is tested before the cast to size_t; a value without an item gives an empty text.
    if (kind == Kind::Choice) return value >= 0 && size_t(value) < items.size() ? items[size_t(value)] : "";
    return formatLevel(format, value);
}

int CameraParameter::toCamera(int shown) const {
    if (mapping == Mapping::GainMode) return shown >= 1 ? 3 : 0;  // the camera's automatic gain control is mode 3
    return shown;
}

// Not an exact inverse of toCamera: for GainMode, camera 3 and above show as 1, while 0 and 1 both
// show as 0.
int CameraParameter::fromCamera(int camera) const {
    if (mapping == Mapping::GainMode) {
        // A camera value 2 is kept and selects no item.
        if (camera > 2) return 1;
        return camera == 2 ? 2 : 0;
    }
    return camera;
}

LibraryResult CameraParameter::read(int* shown) const {
    int v = 0;
    const LibraryResult result(get(&v));
    // A failed read leaves *shown untouched, since the value fetched means something only after
    // success.
    if (result.ok()) *shown = fromCamera(v);
    return result;
}

LibraryResult CameraParameter::write(int shown) const { return LibraryResult(set(toCamera(shown))); }

const std::array<CameraParameter, kParameterCount>& cameraParameters() { return table::kRows; }

const CameraParameter* pictureSlider(int index) {
    for (const CameraParameter& p : table::kRows)
        if (p.kind == Kind::Level && p.pictureIndex == index) return &p;
    return nullptr;
}

const CameraParameter* pictureList(int index) {
    for (const CameraParameter& p : table::kRows)
        if (p.kind == Kind::Choice && p.pictureIndex == index) return &p;
    return nullptr;
}

const CameraParameter* calibrationControl(Kind kind, int index) {
    // A negative index matches no row, even one whose calibrationIndex is that same negative
    // number.
    for (const CameraParameter& p : table::kRows)
        if (p.kind == kind && p.calibrationIndex == index && index >= 0) return &p;
    return nullptr;
}

const CameraParameter* parameterWithRegister(int reg) {
    for (const CameraParameter& p : table::kRows)
        if (p.reg == reg && reg >= 0) return &p;
    return nullptr;
}

const CameraParameter* findParameter(std::string_view name) {
    for (const CameraParameter& p : table::kRows)
        if (sameName(p.name, name)) return &p;
    return nullptr;
}

const std::vector<const CameraParameter*>& fullReadbackOrder() {
    // Built and sorted once, on the first call; later calls return the same vector of pointers
    // into the table. Rows with a negative readbackPosition are left out.
    static const std::vector<const CameraParameter*> order = [] {
        std::vector<const CameraParameter*> rows;
        for (const CameraParameter& p : table::kRows)
            if (p.readbackPosition >= 0) rows.push_back(&p);
        std::sort(rows.begin(), rows.end(), [](const CameraParameter* a, const CameraParameter* b) {
            return a->readbackPosition < b->readbackPosition;
        });
        return rows;
    }();
    return order;
}

}  // namespace zolparams
