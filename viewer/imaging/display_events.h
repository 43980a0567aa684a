// SPDX-License-Identifier: MIT
// What the display code reports to the layers above it. The owner installs
// the handlers once, before the display thread starts; each handler runs on
// the user-interface thread (the display thread only queues it), so a handler
// may touch widgets and the display thread never waits for them.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace zolviewer {

struct DisplayEvents {
    // The shown picture changed: repaint the live page's picture control.
    std::function<void()> pictureReady;
    // The once-a-second frame-rate text for the live page.
    std::function<void(const std::string& text)> frameRateText;
};

// The handlers and the reports queued to them. Outlives the user-interface
// dispatch, which drops what is still queued when it closes.
class DisplayEventQueue {
public:
    // Replaces the handlers (user-interface thread, no display thread running).
    void install(DisplayEvents events);

    // Queue the matching handler; a repaint already queued is not queued again.
    void requestLiveRepaint();
    void reportFrameRateText(std::string text);

private:
    DisplayEvents handlers_;  // user-interface thread only
    std::atomic<bool> repaintPending_{false};
};

}  // namespace zolviewer
