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
// The camera information: eight captions and values; values 0..5 come from
// the sensor head, 6 is the firmware version and 7 the FPGA version.
constexpr int kCameraInfoCount = 8;
constexpr int kCameraInfoHeadCount = 6;
constexpr int cameraInfoCaption(int k) { return 6001 + k; }
constexpr int cameraInfoField(int k) { return 6101 + k; }
constexpr int kFirmwareField = cameraInfoField(6);
constexpr int kFpgaVersionField = cameraInfoField(7);
// Group boxes 7011 + g and the separator lines between them.
constexpr int group(int g) { return 7011 + g; }
constexpr int kFirstSeparator = 7004;  // 7004..7007
constexpr int kLastSeparator = 7023;

// The Picture page.
constexpr int kVideoHost = 7001;
constexpr int kStatusText = 7002;
constexpr int kAwbCaption = 7008;
constexpr int kAwbButton = 3007;
constexpr int kPausePlayButton = 7016;
constexpr int kPlayStopButton = 7017;

// The Calibration page.
constexpr int kDefectTableText = 2001;
constexpr int kFpnTableText = 2002;
constexpr int kGammaUpload = 3007;
constexpr int kGammaDownload = 3008;
constexpr int kGammaSave = 3009;
constexpr int kGammaClear = 3010;
constexpr int kUpperLimitSave = 3011;
constexpr int kUsageCountSave = 3012;
constexpr int kDefectStart = 3013;
constexpr int kDefectUpload = 3014;
constexpr int kDefectDownload = 3015;
constexpr int kDefectSave = 3016;
constexpr int kDefectClear = 3017;
constexpr int kFpnStart = 3018;
constexpr int kFpnUpload = 3019;
constexpr int kFpnDownload = 3020;
constexpr int kFpnSave = 3021;
constexpr int kFpnClear = 3022;
constexpr int kDefectDetectionCaption = 7009;
constexpr int kFpnDetectionCaption = 7010;
constexpr int kCsvButton = 7018;
constexpr int kFrameCountStepper = 7019;
constexpr int kFrameCountField = 7020;
constexpr int kFrameCountCaption = 7022;

}  // namespace zolviewer::ids
