// SPDX-License-Identifier: MIT
#include "imaging/frame_handover.h"

namespace zolviewer {

void NewestFrame::takeFrame(const LiveFrame& frame) {
    {
        std::lock_guard<std::mutex> hold(lock);
        bytes.assign(frame.bytes, frame.bytes + frame.length);
        newest.number = seq.load() + 1;
        newest.arrival = frame.arrival;
        newest.grey = frame.grey;
        // Stored while the lock is held, so the count never runs ahead of the bytes it numbers.
        seq.store(newest.number);
    }
    // Called after the lock is released, so the callback may itself call take().
    if (onNew) onNew();
}

NewestFrame::Taken NewestFrame::take(std::vector<uint8_t>* frame) {
    std::lock_guard<std::mutex> hold(lock);
    // With no new frame since the last take, this hands back an older buffer under an unchanged
    // number.
    frame->swap(bytes);
    return newest;
}

}  // namespace zolviewer
