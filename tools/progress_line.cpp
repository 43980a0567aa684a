// SPDX-License-Identifier: MIT
#include "progress_line.h"

#include <unistd.h>

#include <cstdio>

namespace zolctl {

ProgressLine::ProgressLine(const char* unitName) : unit(unitName), onTerminal(isatty(STDERR_FILENO) == 1) {}

void ProgressLine::count() {
    ++frames;
    const auto now = Clock::now();
    if (!onTerminal || now < nextShow) return;
    nextShow = now + std::chrono::seconds(1);
    const double seconds = std::chrono::duration<double>(now - start).count();
    // Carriage return and erase to the end of the line: the line is rewritten in place.
    std::fprintf(stderr, "\r%ld %s, %.0f s, %.1f per second\033[K", frames, unit, seconds,
                 seconds > 0 ? double(frames) / seconds : 0.0);
    std::fflush(stderr);
    shown = true;
}

void ProgressLine::clear() {
    if (!shown) return;
    std::fputs("\r\033[K", stderr);
    shown = false;
}

void ProgressLine::finish() {
    if (!shown) return;
    std::fputc('\n', stderr);
    shown = false;
}

}  // namespace zolctl
