// SPDX-License-Identifier: MIT
// The pixels that the exact outputs hold: the CSV export, zolctl raw, the
// 16-bit PNG and TIFF stills, the lossless recordings and zolsrc's GRAY16_LE
// all take source rows and columns first .. first + side - 1 of a frame:
// 1..200 (200 x 200) with the boundary hidden, 0..201 (202 x 202) with it
// shown. Their luma is the CSV's, value for value. (The 8-bit capture
// picture, formats/capture_picture.h, is cropped its own way.)
//
// The 4:2:2 planes keep the camera's chroma pairs whole and cannot start at
// the odd column 1 without resampling: they take the crop's rows and whole
// source rows (columns 0..201, pairs 0..100); the crop's luma is their
// columns first .. first + side - 1 (formats/exact_planes.h).
#pragma once

#include "formats/camera_frame.h"

namespace zolformats {

struct ExactCrop {
    int first;  // the first source row and the first source column
    int side;   // rows and columns
};

constexpr ExactCrop exactCrop(bool showBoundary) {
    return ExactCrop{boundaryCut(showBoundary), kFrameSide - 2 * boundaryCut(showBoundary)};
}

}  // namespace zolformats
