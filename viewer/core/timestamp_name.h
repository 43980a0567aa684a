// SPDX-License-Identifier: MIT
// The default name of every save dialog: the local date and time down to the
// millisecond, "2026-03-05_09-07-02_041", without folder and extension.
#pragma once

#include <chrono>
#include <string>

namespace zolviewer {

std::string makeTimestampName(std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

}  // namespace zolviewer
