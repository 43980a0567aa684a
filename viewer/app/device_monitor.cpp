// SPDX-License-Identifier: MIT
#include "app/device_monitor.h"

#include <QString>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stop_token>

#include "ZOL_API.h"
#include "ZOL_API_cameras.h"
#include "core/ui_dispatch.h"
#include "core/viewer_state.h"
#include "imaging/live_session.h"
#include "pages/calibration_page.h"
#include "pages/camera_readback.h"
#include "pages/control_ids.h"
#include "pages/page_set.h"
#include "pages/picture_page.h"

namespace zolviewer {
namespace {

// Polls the camera on a worker thread and turns what changed into page updates. loop() compares
// the connection bit of successive polls: on its rise everything is filled in, on its fall the
// panel is cleared, and in between only differences are passed on. The texts last posted are
// cached in cameraInfoShown_, which needs no lock because only the monitor thread uses it. Panel
// texts and control states set here travel through postToUi as values, and the queued work looks
// up its page when it runs.
constexpr auto kPollInterval = std::chrono::milliseconds(100);
// How often the monitor looks whether the user interface has become ready.
constexpr auto kReadyInterval = std::chrono::milliseconds(1);
std::string decimal(int v) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", v);
    return text;
}

}  // namespace

DeviceMonitor::DeviceMonitor(PageSet& pages, LiveSession& live) : pages_(pages), live_(live) {}

DeviceMonitor::~DeviceMonitor() { stop(); }

bool DeviceMonitor::windowsReady() const {
    return pages_.mainWindowReady() && pages_.picturePageReady() && pages_.calibrationPageReady();
}

void DeviceMonitor::forgetShownInfo() {
    // An invalid entry makes the next refreshCameraInfo() post its field, even if the new text is
    // empty.
    for (ShownText& s : cameraInfoShown_) s = ShownText{};
}

void DeviceMonitor::postInfoText(int field, std::string text) {
    // The text moves into the queued call, since the caller's string may be gone when that runs.
    postToUi([this, field, text = std::move(text)] {
        const QString shown = QString::fromLatin1(text.c_str());
        for (TabPage* page : pages_.tabs())
            if (page) page->setCameraInfoText(field, shown);
    });
}

void DeviceMonitor::loop(const std::stop_token& stop) {
    forgetShownInfo();
    // Starting from 0 makes a camera that is already attached count as newly connected, so it gets
    // the full refresh.
    int previous = 0;
    while (!stop.stop_requested()) {
        // A pass that is not ready leaves previous and the cycle count alone, so no connection is
        // missed while the pages are being built.
        if (!windowsReady()) {
            worker_.pause(kReadyInterval);
            continue;
        }
        int status = 0;
        ZOL_GetStatus(&status);
        const bool connected = status & 1;
        // Only bit 0 counts: a change from 1 to 3 is still the same connection.
        const bool wasConnected = previous & 1;
        if (connected && !wasConnected) {
            refreshCameraInfo();
            showVersions();
            refreshAllFromCamera(pages_);
        } else if (!connected && wasConnected) {
            clearCameraInfo();
            live_.showBlankPicture();
        } else if (connected) {
            refreshCameraInfo();
            refreshChangedFromCamera(pages_);
            int flag = 0;
            // A failed read leaves the warning as it was.
            if (ZOL_Get_CIS_LimitFlag(&flag) == 0) live_.setUsageLimitReached(flag != 0);
        }
        previous = status;
        cycles_.fetch_add(1);
        worker_.pause(kPollInterval);
    }
    threadState_ = kThreadEnded;
}

void DeviceMonitor::start() {
    if (worker_.running()) return;
    // Set before the thread is launched, so it cannot overwrite the kThreadRunning that the thread
    // stores itself.
    threadState_ = kThreadStarting;
    worker_.start([this] { threadState_ = kThreadRunning; }, [this](std::stop_token stop) { loop(stop); });
}

void DeviceMonitor::stop() { worker_.stop(); }

void DeviceMonitor::refreshCameraInfo() {
    int state = 0;
    // A failed check is treated like a missing EEPROM, which empties the fields and disables the
    // usage controls.
    if (ZOL_Check_CISFlash(&state) != ZOL_OK) state = ZOL_CISFLASH_ABSENT;

    // Fields left unset stay empty. An absent EEPROM gives "No" and five empty texts; a blank one
    // gives "Yes" in field 0 and "No" in 4 and 5; only an initialised one has its serial number
    // and counts read.
    std::array<std::string, kInfoFields> texts;
    int count = 0, limit = 0;
    texts[0] = state == ZOL_CISFLASH_ABSENT ? "No" : "Yes";
    if (state == ZOL_CISFLASH_BLANK) texts[4] = texts[5] = "No";
    if (state == ZOL_CISFLASH_INITIALISED) {
        unsigned char serial[64] = {};
        if (ZOL_Load_CIS_SerialNo(serial) == 0)
            texts[1].assign(reinterpret_cast<const char*>(serial), strnlen(reinterpret_cast<const char*>(serial), 14));
        if (ZOL_Load_CIS_UseCount(&count) != 0) count = 0;
        if (ZOL_Load_CIS_UseCountLimit(&limit) != 0) limit = 0;
        texts[2] = decimal(count);
        texts[3] = decimal(limit);
        texts[4] = texts[5] = "Yes";
    }

    for (int k = 0; k < kInfoFields; ++k) {
        ShownText& shown = cameraInfoShown_[size_t(k)];
        // Unchanged fields queue nothing: when the use count goes from 41 to 42, just field 2 and
        // its slider are updated. The valid flag makes the first pass post empty texts too.
        if (shown.valid && shown.text == texts[size_t(k)]) continue;
        shown = {true, texts[size_t(k)]};
        postInfoText(ids::cameraInfoField(k), texts[size_t(k)]);
        // The Calibration page's usage sliders follow the sensor head.
        if (state == ZOL_CISFLASH_INITIALISED && k == 2)
            postToUi([this, count] {
                if (CalibrationPage* page = pages_.calibration.load())
                    page->setLevel(CalibrationSlider::UsageCount, count);
            });
        if (state == ZOL_CISFLASH_INITIALISED && k == 3)
            postToUi([this, limit] {
                if (CalibrationPage* page = pages_.calibration.load())
                    page->setLevel(CalibrationSlider::UpperLimit, limit);
            });
    }
    setUsageControlsEnabled(state == ZOL_CISFLASH_INITIALISED);
}

void DeviceMonitor::setUsageControlsEnabled(bool enable) {
    // Without a Calibration page nothing is recorded, so the change is tried again in the next
    // cycle.
    if (!pages_.calibration.load() || enable == pages_.cisEepromPresent()) return;
    // Recorded here and not in the queued call, so that the next cycle does not queue the same
    // change again if the user interface is slow.
    pages_.setCisEepromPresent(enable);
    postToUi([this, enable] {
        CalibrationPage* page = pages_.calibration.load();
        // The page may have gone between queuing and running.
        if (!page) return;
        page->setSliderRowEnabled(CalibrationSlider::UpperLimit, enable);
        page->setSliderRowEnabled(CalibrationSlider::UsageCount, enable);
        page->setControlsEnabled({ids::kUpperLimitSave, ids::kUsageCountSave, ids::kDefectSave, ids::kFpnSave}, enable);
        // The FPN table is saved only while its detection mode is on.
        if (enable && page->choice(CalibrationList::FpnDetection) == 0)
            page->setControlsEnabled({ids::kFpnSave}, false);
    });
}

int fpgaMajor(int word) { return (word >> 4) & 0xF; }

// For the word 0x123 the major is 2, the minor 3 and the letter 'A' + 1, which gives "2.3 (B)".
std::string fpgaVersionText(int word) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d (%c)", fpgaMajor(word), word & 0xF, 'A' + ((word >> 8) & 0xF));
    return text;
}

void DeviceMonitor::showVersions() {
    // Zero-filled, so the text reads "0.0" if the call delivers nothing.
    unsigned char info[64] = {};
    ZOL_GetDevInfo(sizeof info, info);
    char firmware[16];
    std::snprintf(firmware, sizeof firmware, "%d.%d", info[2], info[3]);
    postInfoText(ids::kFirmwareField, firmware);

    int word = 0;
    ZOL_Get_FPGA_Ver(&word);
    postInfoText(ids::kFpgaVersionField, fpgaVersionText(word));
    // Vertical FPN correction needs an FPGA of generation 2 or later.
    const bool vfpn = fpgaMajor(word) >= 2;
    postToUi([this, vfpn] {
        if (PicturePage* page = pages_.picture.load()) page->setListRowEnabled(PictureList::VfpnCorr, vfpn);
    });
}

void DeviceMonitor::clearCameraInfo() {
    // Covers the version fields as well, which the cache does not hold.
    for (int k = 0; k < ids::kCameraInfoCount; ++k) postInfoText(ids::cameraInfoField(k), std::string());
    // Without this, the same sensor head plugged in again would match the cached texts, and its
    // fields would stay empty.
    forgetShownInfo();
}

}  // namespace zolviewer
