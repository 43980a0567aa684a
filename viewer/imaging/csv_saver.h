// SPDX-License-Identifier: MIT
// The numeric export of the Calibration page: one CSV file of 12-bit luma
// values per frame, named after csvBaseName with "_001" upward.
#pragma once

#include <cstdint>

#include "imaging/frame_consumers.h"

namespace zolviewer {

// Display thread. Writes the frame's file of the running export; firstFrame
// starts the numbering at _001 again. Returns 0 when written, -1 when the
// export must end (the frame was not shown in the Calibration page's grey
// view, or the file could not be written; then the log tells which file and why).
int writeCsvFrame(bool firstFrame, const LiveFrame& frame);

}  // namespace zolviewer
