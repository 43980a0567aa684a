// SPDX-License-Identifier: MIT
// The camera frame as the viewer checks and converts it; its layout is
// protocol/camera_protocol.h (checked by formats/camera_frame.h), its pixels
// formats/frame_colour.h.
#pragma once

#include <cstdint>

#include "formats/camera_frame.h"
#include "formats/frame_colour.h"

namespace zolviewer {

using zolformats::Bgr;
using zolformats::checkFrame;
using zolformats::convertColourGroup;
using zolformats::FrameCheck;
using zolformats::frameWord;
using zolformats::greyOf;
using zolformats::kFrameBytes;
using zolformats::kFrameSide;
using zolformats::kFrameWords;
using zolformats::kWordsPerRow;

}  // namespace zolviewer
