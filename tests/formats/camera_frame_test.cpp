// SPDX-License-Identifier: MIT
// The check of a camera frame: its length first, then the timing words.
#include "formats/camera_frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_frames.h"

using namespace zolformats;
using formatstest::setWord;
using formatstest::uniformFrame;

// Runs checkFrame on a uniform frame with either its length or one timing word made wrong, and
// expects a wrong length or bad timing to be told apart.
TEST(CheckFrame, AnswersByLengthThenTimingWords) {
    struct Case {
        const char* what;
        uint32_t length;
        uint32_t word;  // word to spoil (0: none)
        uint16_t value;
        FrameCheck expected;
    };
    const Case cases[] = {
        {"valid", kFrameBytes, 0, 0, FrameCheck::Valid},
        {"one byte short", kFrameBytes - 1, 0, 0, FrameCheck::WrongLength},
        {"one byte long", kFrameBytes + 1, 0, 0, FrameCheck::WrongLength},
        {"empty", 0, 0, 0, FrameCheck::WrongLength},
        {"end code 0x009C", kFrameBytes, kFrameWords - 1, 0x009C, FrameCheck::BadTiming},
        {"end FF00 spoilt", kFrameBytes, kFrameWords - 2, 0xFE00, FrameCheck::BadTiming},
        {"start code spoilt", kFrameBytes, 1, 0x0081, FrameCheck::BadTiming},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> frame = uniformFrame(0x8000);
        // One spare byte, so the length that is one too long still describes memory the vector
        // owns.
        frame.resize(kFrameBytes + 1);
        // Word 0 means nothing to spoil, so the table cannot reach the frame's first word; the
        // separate check after the loop does.
        if (c.word) setWord(frame, c.word, c.value);
        EXPECT_EQ(checkFrame(frame.data(), c.length), c.expected) << c.what;
    }
    std::vector<uint8_t> frame = uniformFrame(0x8000);
    setWord(frame, 0, 0x00FF);
    EXPECT_EQ(checkFrame(frame.data(), kFrameBytes), FrameCheck::BadTiming) << "start FF00 spoilt";
}
