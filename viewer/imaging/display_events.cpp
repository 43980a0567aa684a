// SPDX-License-Identifier: MIT
#include "imaging/display_events.h"

#include <atomic>

#include "core/ui_dispatch.h"

namespace zolviewer {
namespace {

DisplayEvents handlers;
std::atomic<bool> repaintPending{false};

}  // namespace

void installDisplayEvents(DisplayEvents events) {
    handlers = std::move(events);
    repaintPending = false;  // a repaint queued before the last shutdown was dropped with it
}

void requestLiveRepaint() {
    if (repaintPending.exchange(true)) return;  // one repaint queued at a time
    postToUi([] {
        repaintPending = false;
        if (handlers.pictureReady) handlers.pictureReady();
    });
}

void reportFrameRateText(std::string text) {
    postToUi([text = std::move(text)] {
        if (handlers.frameRateText) handlers.frameRateText(text);
    });
}

}  // namespace zolviewer
