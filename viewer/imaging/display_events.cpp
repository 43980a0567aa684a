// SPDX-License-Identifier: MIT
#include "imaging/display_events.h"

#include "core/ui_dispatch.h"

namespace zolviewer {

void DisplayEventQueue::install(DisplayEvents events) {
    handlers_ = std::move(events);
    repaintPending_ = false;  // a repaint queued before the last shutdown was dropped with it
}

void DisplayEventQueue::requestLiveRepaint() {
    if (repaintPending_.exchange(true)) return;  // one repaint queued at a time
    postToUi([this] {
        repaintPending_ = false;
        if (handlers_.pictureReady) handlers_.pictureReady();
    });
}

void DisplayEventQueue::reportFrameRateText(std::string text) {
    postToUi([this, text = std::move(text)] {
        if (handlers_.frameRateText) handlers_.frameRateText(text);
    });
}

}  // namespace zolviewer
