/*
 * Checks a raw frame's length, pointer and timing words at both ends; 0 means good, 1 unusable
 * input, 2 wrong markers.
 */
#include "imaging/frame_layout.h"

namespace zolviewer {

int checkFrame(const uint8_t* frame, uint32_t length) {
    if (length != kFrameBytes || frame == nullptr) return 1;
    if (frameWord(frame, 0) != kTimingFF00 || frameWord(frame, 1) != kTimingStart ||
        frameWord(frame, kFrameWords - 2) != kTimingFF00 || frameWord(frame, kFrameWords - 1) != kTimingEnd)
        return 2;
    return 0;
}

}  // namespace zolviewer
