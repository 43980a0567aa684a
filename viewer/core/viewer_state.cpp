// SPDX-License-Identifier: MIT
#include "core/viewer_state.h"

namespace zolviewer {

ViewerState viewer;

}  // namespace zolviewer
