// SPDX-License-Identifier: MIT
// Scroll arithmetic of the main window: range content + 18, page = client,
// positions clamped to content - client + 18.
#include <gtest/gtest.h>

#include "app/scroll_axis.h"

using zolviewer::ScrollAxis;
using zolviewer::ScrollRequest;

TEST(ScrollAxis, StartsWithTheDefaultRange) {
    const ScrollAxis a;
    EXPECT_TRUE(a.shown);
    EXPECT_EQ(a.max, 100);
    EXPECT_EQ(a.page, 10);
    EXPECT_EQ(a.pos, 0);
}

// The rows sit on both sides of the show/hide boundary: client 1181 against content 1182 shows the
// bar, while 1182 against 1182 hides it. For client 500 and content 909 the range is 909 + 18 =
// 927.
TEST(ScrollAxis, ResizeShowsOrHides) {
    struct Case {
        int client, content;
        bool shown;
        int max, page;
    };
    const Case cases[] = {
        {1000, 1182, true, 1200, 1000}, {1181, 1182, true, 1200, 1181},
        {1182, 1182, false, 100, 10},  // a hidden bar keeps its last range
        {2000, 1182, false, 100, 10},   {500, 909, true, 927, 500},
    };
    for (const Case& c : cases) {
        ScrollAxis a;
        // Both start away from zero so the checks below prove that resize() resets them, for
        // hidden bars as well as shown ones.
        a.pos = a.offset = 40;
        a.resize(c.client, c.content);
        EXPECT_EQ(a.shown, c.shown) << c.client;
        EXPECT_EQ(a.max, c.max) << c.client;
        EXPECT_EQ(a.page, c.page) << c.client;
        EXPECT_EQ(a.pos, 0);
        EXPECT_EQ(a.offset, 0);
    }
}

TEST(ScrollAxis, RequestsMoveAndClamp) {
    struct Case {
        int start;
        ScrollRequest request;
        int thumb;
        int expected;
    };
    // Client 1000, content 1182: positions 0..200.
    const Case cases[] = {
        {0, ScrollRequest::Thumb, 200, 200},  // thumb at the far end: 1182 - 1000 + 18
        {0, ScrollRequest::Thumb, 5000, 200},      {0, ScrollRequest::LineBack, 0, 0},
        {10, ScrollRequest::LineBack, 0, 9},       {10, ScrollRequest::LineForward, 0, 11},
        {200, ScrollRequest::LineForward, 0, 200}, {0, ScrollRequest::PageForward, 0, 200},
        {150, ScrollRequest::PageBack, 0, 0},      {77, ScrollRequest::Other, 999, 77},
    };
    for (const Case& c : cases) {
        ScrollAxis a;
        a.resize(1000, 1182);
        // The start position goes in after resize(), which would zero it. offset is still 0 here,
        // so the Other row (start 77) also shows that scroll() copies an unchanged position into
        // offset. PageBack from 150 would pass the start and stops at 0.
        a.pos = c.start;
        EXPECT_EQ(a.scroll(c.request, c.thumb, 1000, 1182), c.expected) << c.start << " " << int(c.request);
        EXPECT_EQ(a.offset, c.expected);
    }
}
