// SPDX-License-Identifier: MIT
#include "params/parameter_json.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "params/camera_parameters.h"
#include "params/setting_data.h"
#include "common/json_text.h"

namespace zolparams {
namespace {

using zolcommon::jsonString;

// Turns the parameter table into JSON text by joining strings. parameterSetJson walks
// cameraParameters() and has parameterJson write the fixed fields of a row, to which
// cameraMappingJson adds two more where shown and camera values differ. The row stays an open
// object until parameterSetJson has added the camera's value and text, so the closing brace is
// written there alone. A kind outside the switch is written as "level".
const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Level: return "level";
    case Kind::Choice: return "choice";
    case Kind::Action: return "action";
    }
    return "level";
}

// Where the shown value differs from the camera's (a list whose items are not
// the camera's numbers): the camera's value for each shown one, and the shown
// value for runs of camera values [first, last] over what the register carries.
std::string cameraMappingJson(const CameraParameter& p) {
    bool differs = false;
    std::string toCamera = "[";
    for (int v = p.minimum; v <= p.maximum; ++v) {
        // Entry i belongs to the shown value minimum + i, so a reader of the array must subtract
        // minimum before indexing.
        toCamera += (v > p.minimum ? ", " : "") + std::to_string(p.toCamera(v));
        differs |= p.toCamera(v) != v;
    }
    toCamera += "]";
    const zolparams::WireRange wire = zolparams::wireRange(p);
    std::vector<std::pair<int, int>> runs;  // first camera value, shown value
    for (int c = wire.minimum; c <= wire.maximum; ++c) {
        const int shown = p.fromCamera(c);
        differs |= shown != c;
        // A new run starts only where the shown value changes. If camera values 0..4 show as 0, 0,
        // 1, 1, 2, the runs are {0, 0}, {2, 1}, {4, 2}, written as [0, 1, 0], [2, 3, 1], [4, 4, 2]
        // when the register ends at 4.
        if (runs.empty() || runs.back().second != shown) runs.push_back({c, shown});
    }
    // Both directions must be the identity to get here, fromCamera over the whole register range
    // too.
    if (!differs) return "";
    std::string fromCamera = "[";
    for (size_t i = 0; i < runs.size(); ++i) {
        const int last = i + 1 < runs.size() ? runs[i + 1].first - 1 : wire.maximum;
        fromCamera += (i ? ", [" : "[") + std::to_string(runs[i].first) + ", " + std::to_string(last) + ", " +
                      std::to_string(runs[i].second) + "]";
    }
    // The leading comma lets the caller append this, or the empty string, straight after the
    // items.
    return ", \"to_camera\": " + toCamera + ", \"from_camera\": " + fromCamera + "]";
}

std::string parameterJson(const CameraParameter& p) {
    std::string items = "[";
    for (size_t i = 0; i < p.items.size(); ++i) items += (i ? ", " : "") + jsonString(p.items[i]);
    items += "]";
    std::string row = "{\"name\": " + jsonString(p.name) + ", \"kind\": \"" + kindName(p.kind) +
                      "\", \"getter\": " + jsonString(p.getter) + ", \"setter\": " + jsonString(p.setter) +
                      ", \"channel\": " + std::to_string(p.channel) + ", \"minimum\": " + std::to_string(p.minimum) +
                      ", \"maximum\": " + std::to_string(p.maximum) +
                      ", \"default\": " + std::to_string(p.defaultValue) + ", \"items\": " + items +
                      cameraMappingJson(p);
    return row;
}

}  // namespace

std::string parameterSetJson(bool readCamera, int* failed) {
    std::string json = "[\n";
    bool first = true;
    for (const CameraParameter& p : cameraParameters()) {
        std::string row = parameterJson(p);
        if (readCamera) {
            int value = 0;
            const bool read = p.read(&value).ok();
            // Adds to the caller's count without clearing it first, so the caller sets the
            // starting value.
            if (!read && failed) ++*failed;
            row += read ? ", \"value\": " + std::to_string(value) + ", \"text\": " + jsonString(p.valueText(value))
                        : std::string(", \"value\": null, \"text\": null");
        }
        json += (first ? "  " : ",\n  ") + row + "}";
        first = false;
    }
    return json + "\n]";
}

}  // namespace zolparams
