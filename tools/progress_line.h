// SPDX-License-Identifier: MIT
// The progress of a long capture on standard error: when it is a terminal,
// one line rewritten once a second with the frames so far, the seconds and
// the rate; otherwise nothing (the command's final summary says it all).
#pragma once

#include <chrono>

namespace zolctl {

class ProgressLine {
public:
    explicit ProgressLine(const char* unit = "frames");
    ~ProgressLine() { finish(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // One more frame kept; shows the line when a second has passed.
    void count();
    // Takes the line away until the next second's, before other text is
    // written to the terminal.
    void clear();
    // Ends the line, so that what follows starts on its own.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    const char* unit;
    bool shown = false;
    bool onTerminal;
    long frames = 0;
    Clock::time_point start = Clock::now();
    Clock::time_point nextShow = start + std::chrono::seconds(1);
};

}  // namespace zolctl
