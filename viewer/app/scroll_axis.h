// SPDX-License-Identifier: MIT
// Scroll state of one direction of the main window, in pixels. The bar's range
// reaches 18 pixels past the content so that the far edge clears the other bar.
#pragma once

namespace zolviewer {

enum class ScrollRequest { LineBack, LineForward, PageBack, PageForward, Thumb, Other };

struct ScrollAxis {
    static constexpr int kBarAllowance = 18;

    int offset = 0;  // how far the content is shifted
    int pos = 0;     // scroll bar position
    int page = 10;   // page step
    int max = 100;   // range maximum last given to the bar
    bool shown = true;

    // A new client extent: offset and position return to 0; the bar shows with
    // range 0..content + 18 and page = client while the client is smaller
    // than the content, else it hides.
    void resize(int client, int content);

    // The position after a request (thumb: the dragged position), clamped to
    // 0 .. content - client + 18; offset follows the position.
    int scroll(ScrollRequest request, int thumb, int client, int content);

    // Largest position for the current extents.
    static int limit(int client, int content) { return content - client + kBarAllowance; }
};

}  // namespace zolviewer
