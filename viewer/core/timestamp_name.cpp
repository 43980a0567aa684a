// SPDX-License-Identifier: MIT
#include "core/timestamp_name.h"

#include <time.h>

#include <cstdio>

namespace zolviewer {

// Formats one time point as local calendar time with milliseconds, in fixed-width, zero-padded
// fields from year down, so names with four-digit years sort by local time as plain text.
std::string makeTimestampName(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const time_t seconds = system_clock::to_time_t(when);
    // Negative for times before 1970: -1 ms leaves -1, printed as 999.
    const auto millis = duration_cast<milliseconds>(when.time_since_epoch()).count() % 1000;
    tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d-%02d-%02d_%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, int(millis < 0 ? millis + 1000 : millis));
    return text;
}

}  // namespace zolviewer
