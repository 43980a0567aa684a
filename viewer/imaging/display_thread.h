// SPDX-License-Identifier: MIT
// The display thread: waits for each new camera frame, checks it, renders it
// into the display bitmap at the zoom, shows it on the live page, writes the
// frame-rate text once a second, and then feeds the raw dump and the frame
// consumers (frame_consumers.h), in that order.
#pragma once

#include <cstdint>
#include <string>

namespace zolviewer {

// Starts the thread ("zol-display") and returns once it has entered; does
// nothing while it runs.
void startDisplayThread();
// Wakes the thread from its frame wait and returns once it has ended.
void stopDisplayThread();

// How the display thread's last frame wait ended.
enum class FrameWait { Signalled, TimedOut, Stopped };
FrameWait lastFrameWait();

// The USB figure of the frame-rate text: the growth of the frame counter,
// or the displayed count when the growth is implausible (over 100, as after
// the counter restarted with a reconnected camera).
uint32_t usbFigure(uint32_t counter, uint32_t counterAtLastText, uint32_t shownCount);
// "fps DISP:%lu / USB:%lu"
std::string frameRateText(uint32_t shown, uint32_t usb);

// The raw frame dump file, written into the working directory.
inline constexpr const char* kRawDumpFileName = "temp.dat";

}  // namespace zolviewer
