// SPDX-License-Identifier: MIT
// What the display code reports to the layers above it. The owner installs
// the handlers once, before the display thread starts; each handler runs on
// the user-interface thread (the display thread only queues it), so a handler
// may touch widgets and the display thread never waits for them.
#pragma once

#include <functional>
#include <string>

namespace zolviewer {

struct DisplayEvents {
    // The shown picture changed: repaint the live page's picture control.
    std::function<void()> pictureReady;
    // The once-a-second frame-rate text for the live page.
    std::function<void(const std::string& text)> frameRateText;
};

// Replaces the handlers (user-interface thread, no display thread running).
void installDisplayEvents(DisplayEvents events);

// Queue the matching handler; a repaint already queued is not queued again.
void requestLiveRepaint();
void reportFrameRateText(std::string text);

}  // namespace zolviewer
