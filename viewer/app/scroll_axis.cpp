// SPDX-License-Identifier: MIT
#include "app/scroll_axis.h"

namespace zolviewer {

// Keeps the scroll position of one direction within its range as the window is resized or
// scrolled; a resize that hides the bar leaves the earlier range and page step as they were.
void ScrollAxis::resize(int client, int content) {
    offset = 0;
    pos = 0;
    shown = client < content;
    if (shown) {
        max = content + kBarAllowance;
        page = client;
    }
}

int ScrollAxis::scroll(ScrollRequest request, int thumb, int client, int content) {
    int p = pos;
    switch (request) {
    case ScrollRequest::LineBack: p = pos - 1; break;
    case ScrollRequest::LineForward: p = pos + 1; break;
    case ScrollRequest::PageBack: p = pos - page; break;
    case ScrollRequest::PageForward: p = pos + page; break;
    case ScrollRequest::Thumb: p = thumb; break;
    case ScrollRequest::Other: break;
    }
    const int hi = limit(client, content);
    if (p > hi) p = hi;
    // Comes after the upper clamp because that limit can be negative: client 200 and content 150
    // give -32, which ends as 0.
    if (p < 0) p = 0;
    pos = p;
    offset = p;
    return p;
}

}  // namespace zolviewer
