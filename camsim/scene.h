// SPDX-License-Identifier: MIT
// The picture in front of the simulated camera's lens.
#pragma once

namespace camsim {

enum class Scene {
    Moving,  // a scrolling colour chart with a bouncing ball (default)
    Flat,    // a uniform grey target, as used for calibration
};

}  // namespace camsim
