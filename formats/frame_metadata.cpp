// SPDX-License-Identifier: MIT
#include "formats/frame_metadata.h"

#include <cstdio>
#include <ctime>

#include "formats/exact_picture.h"
#include "common/json_text.h"

namespace zolformats {
namespace {

// Turns a frame's arrival time and metadata into the text that stills carry. Both time formats go
// through utcOf, so the machine's time zone has no effect, and frameJson embeds the ISO form.
// gmtime_r fills a struct local to the call, which keeps concurrent calls apart.
std::tm utcOf(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    return parts;
}

using zolcommon::jsonString;

}  // namespace

std::string isoUtcTime(std::chrono::system_clock::time_point time) {
    const std::tm t = utcOf(time);
    long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    if (ms < 0) ms += 1000;
    char text[64];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &t);
    // Appends at `n`, over strftime's terminator, with leading zeros: 7 ms becomes .007Z.
    std::snprintf(text + n, sizeof text - n, ".%03lldZ", ms);
    return text;
}

std::string tiffDateTime(std::chrono::system_clock::time_point time) {
    const std::tm t = utcOf(time);
    char text[64];
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &t);
    return text;
}

std::string frameJson(const FrameMetadata& meta, bool withParameters) {
    // The index is written even when it is -1.
    std::string json = "{\"software\": " + jsonString(meta.software) + ", \"time\": \"" + isoUtcTime(meta.time) +
                       "\", \"frame_index\": " + std::to_string(meta.frameIndex) +
                       ", \"sample_bits\": " + std::to_string(kExactSampleBits) +
                       ", \"sample_shift\": " + std::to_string(kExactSampleShift);
    // The set goes in unquoted and unescaped, so it must already be valid JSON; an empty one
    // leaves out the key instead of breaking the object.
    if (withParameters && !meta.parametersJson.empty()) json += ", \"parameters\": " + meta.parametersJson;
    return json + "}";
}

}  // namespace zolformats
