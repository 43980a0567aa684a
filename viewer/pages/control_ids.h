// SPDX-License-Identifier: MIT
// The ids of the pages' controls. Each control carries its id as its object
// name, so tests and accessibility tools find it; the code names them here.
#pragma once

namespace zolviewer::ids {

// Rows of sliders and lists: slider 5101 + i with value label 5201 + i and
// caption 5001 + i; list 4102 + i with caption 4002 + i.
constexpr int slider(int index) { return 5101 + index; }
constexpr int valueLabel(int index) { return 5201 + index; }
constexpr int sliderCaption(int index) { return 5001 + index; }
constexpr int list(int index) { return 4102 + index; }
constexpr int listCaption(int index) { return 4002 + index; }

// On both pages.
constexpr int kTabControl = 1001;
constexpr int kPictureControl = 1002;
constexpr int kFrameRateText = 1003;
constexpr int kDefaultButton = 3001;
constexpr int kDataWriteButton = 3002;
constexpr int kDataReadButton = 3003;
constexpr int kVideoCaptureButton = 3004;
constexpr int kStillCaptureButton = 3005;
constexpr int kRawDumpButton = 3006;
constexpr int kZoomList = 4101;
constexpr int kGroupSelector = 7003;
constexpr int kCameraInfoGroup = 7021;
constexpr int cameraInfoCaption(int k) { return 6001 + k; }
constexpr int cameraInfoField(int k) { return 6101 + k; }

// The Picture page.
constexpr int kVideoHost = 7001;
constexpr int kStatusText = 7002;
constexpr int kAwbButton = 3007;
constexpr int kPausePlayButton = 7016;
constexpr int kPlayStopButton = 7017;

// The Calibration page.
constexpr int kDefectTableText = 2001;
constexpr int kFpnTableText = 2002;
constexpr int kUpperLimitSave = 3011;
constexpr int kUsageCountSave = 3012;
constexpr int kDefectSave = 3016;
constexpr int kFpnSave = 3021;
constexpr int kCsvButton = 7018;
constexpr int kFrameCountStepper = 7019;
constexpr int kFrameCountField = 7020;

}  // namespace zolviewer::ids
