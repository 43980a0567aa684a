// SPDX-License-Identifier: MIT
#include "pages/page_set.h"

#include "imaging/live_session.h"
#include "pages/calibration_page.h"
#include "pages/picture_page.h"

namespace zolviewer {

// Finds the pages through their atomic pointers and passes calls on to them; a page that is not
// registered gives null or no action.
TabPage* PageSet::liveTabPage() const {
    switch (live_.livePage()) {
    case kPictureLive: return picture.load();
    case kCalibrationLive: return calibration.load();
    default: return nullptr;
    }
}

std::array<TabPage*, 2> PageSet::tabs() const { return {picture.load(), calibration.load()}; }

void PageSet::applyEnableRules() const {
    // The pointer is loaded once, so the value tested is the value followed.
    if (PicturePage* page = picture.load()) page->applyEnableRules();
}

void PageSet::enforceCalibrationLock() const {
    if (CalibrationPage* page = calibration.load()) page->enforceLock();
}

}  // namespace zolviewer
