// SPDX-License-Identifier: MIT
// The two tab pages while they exist, the parameter model they both show,
// and what the pages share with the device monitor: whether the main window
// and each page are ready, and whether the Calibration page's usage and save
// controls are enabled for a sensor head with an initialised EEPROM. The
// program owns one; the main window, the pages and the monitor get it by
// reference.
//
// The page pointers are set and followed on the user-interface thread only;
// a worker may compare them with null, never follow them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "pages/parameter_model.h"

namespace zolviewer {

class CalibrationPage;
class LiveSession;
class PicturePage;
class TabPage;

class PageSet {
public:
    // `live` tells which page shows the live picture; it outlives the set.
    explicit PageSet(const LiveSession& live) : live_(live) {}
    PageSet(const PageSet&) = delete;
    PageSet& operator=(const PageSet&) = delete;

    // The value of every camera parameter the pages show (user-interface
    // thread; its reading numbers any thread).
    ParameterModel model;

    // ---- readiness of the main window and its pages (the monitor waits for all three) ----
    bool mainWindowReady() const { return mainWindowReady_.load(); }
    bool picturePageReady() const { return picturePageReady_.load(); }
    bool calibrationPageReady() const { return calibrationPageReady_.load(); }
    void setMainWindowReady(bool ready) { mainWindowReady_ = ready; }
    void setPicturePageReady(bool ready) { picturePageReady_ = ready; }
    void setCalibrationPageReady(bool ready) { calibrationPageReady_ = ready; }

    // Whether the Calibration page's usage and save controls were last enabled
    // for a sensor head with an initialised EEPROM (written by the monitor and
    // by the page when it is made).
    bool cisEepromPresent() const { return cisEepromPresent_.load(); }
    void setCisEepromPresent(bool present) { cisEepromPresent_ = present; }

    // The pages register themselves while they exist.
    std::atomic<PicturePage*> picture{nullptr};
    std::atomic<CalibrationPage*> calibration{nullptr};

    // The page that shows the live picture, or null.
    TabPage* liveTabPage() const;
    // Both pages (a missing one null), Picture first.
    std::array<TabPage*, 2> tabs() const;

    // The Picture page's enable rules; the Calibration page's lock. Each does
    // nothing while its page does not exist.
    void applyEnableRules() const;
    void enforceCalibrationLock() const;

private:
    const LiveSession& live_;
    std::atomic<bool> mainWindowReady_{false};
    std::atomic<bool> picturePageReady_{false};
    std::atomic<bool> calibrationPageReady_{false};
    std::atomic<bool> cisEepromPresent_{true};
};

}  // namespace zolviewer
