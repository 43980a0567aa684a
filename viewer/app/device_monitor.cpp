// SPDX-License-Identifier: MIT
#include "app/device_monitor.h"

#include <QString>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stop_token>

#include "ZOL_API.h"
#include "common/worker_thread.h"
#include "core/ui_dispatch.h"
#include "core/viewer_state.h"
#include "imaging/live_session.h"
#include "pages/calibration_page.h"
#include "pages/camera_readback.h"
#include "pages/control_ids.h"
#include "pages/picture_page.h"

namespace zolviewer {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);
// How often the monitor looks whether the user interface has become ready.
constexpr auto kReadyInterval = std::chrono::milliseconds(1);
constexpr int kInfoFields = ids::kCameraInfoHeadCount;  // the fields that come from the sensor head

zolcommon::WorkerThread monitorWorker("zol-monitor");
std::atomic<uint64_t> cycles{0};

// The text last written into each of the fields 6101..6106 (monitor thread
// only); an invalid entry differs from every text.
struct ShownText {
    bool valid = false;
    std::string text;
};
std::array<ShownText, kInfoFields> cameraInfoShown;

bool windowsReady() {
    return viewer.mainWindowReady.load() && viewer.picturePageReady.load() && viewer.calibrationPageReady.load();
}

void forgetShownInfo() {
    for (ShownText& s : cameraInfoShown) s = ShownText{};
}

// Writes a field of the panel on both pages.
void postInfoText(int field, std::string text) {
    postToUi([field, text = std::move(text)] {
        const QString shown = QString::fromLatin1(text.c_str());
        for (TabPage* page : {picturePage.load(), calibrationPage.load()})
            if (page) page->setCameraInfoText(field, shown);
    });
}

std::string decimal(int v) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", v);
    return text;
}

void monitorLoop(const std::stop_token& stop, LiveSession& live) {
    forgetShownInfo();
    int previous = 0;
    while (!stop.stop_requested()) {
        if (!windowsReady()) {
            monitorWorker.pause(kReadyInterval);
            continue;
        }
        int status = 0;
        ZOL_GetStatus(&status);
        const bool connected = status & 1;
        const bool wasConnected = previous & 1;
        if (connected && !wasConnected) {
            refreshCameraInfo();
            showVersions();
            refreshAllFromCamera();
        } else if (!connected && wasConnected) {
            clearCameraInfo();
            live.showBlankPicture();
        } else if (connected) {
            refreshCameraInfo();
            refreshChangedFromCamera();
            int flag = 0;
            if (ZOL_Get_CIS_LimitFlag(&flag) == 0) live.usageLimitReached = flag;
        }
        previous = status;
        cycles.fetch_add(1);
        monitorWorker.pause(kPollInterval);
    }
    viewer.monitorState = kThreadEnded;
}

}  // namespace

void startDeviceMonitor(LiveSession& live) {
    if (monitorWorker.running()) return;
    viewer.monitorState = kThreadStarting;
    monitorWorker.start([] { viewer.monitorState = kThreadRunning; }, [&live](std::stop_token stop) { monitorLoop(stop, live); });
}

void stopDeviceMonitor() { monitorWorker.stop(); }

uint64_t deviceMonitorCycles() { return cycles.load(); }

void refreshCameraInfo() {
    int state = 0;
    if (ZOL_Check_CISFlash(&state) != 0) state = 0;

    std::array<std::string, kInfoFields> texts;
    int count = 0, limit = 0;
    texts[0] = state == 0 ? "No" : "Yes";
    if (state == 1) texts[4] = texts[5] = "No";
    if (state == 2) {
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
        ShownText& shown = cameraInfoShown[size_t(k)];
        if (shown.valid && shown.text == texts[size_t(k)]) continue;
        shown = {true, texts[size_t(k)]};
        postInfoText(ids::cameraInfoField(k), texts[size_t(k)]);
        // The Calibration page's usage sliders follow the sensor head.
        if (state == 2 && k == 2) postToUi([count] { setCalibrationLevel(kCalUsageCount, count); });
        if (state == 2 && k == 3) postToUi([limit] { setCalibrationLevel(kCalUpperLimit, limit); });
    }
    setUsageControlsEnabled(state == 2);
}

void setUsageControlsEnabled(bool enable) {
    if (!calibrationPage.load() || int32_t(enable) == viewer.cisEepromPresent.load()) return;
    viewer.cisEepromPresent = enable;
    postToUi([enable] {
        TabPage* page = calibrationPage.load();
        if (!page) return;
        page->setSliderRowEnabled(kCalUpperLimit, enable);
        page->setSliderRowEnabled(kCalUsageCount, enable);
        page->setControlsEnabled({ids::kUpperLimitSave, ids::kUsageCountSave, ids::kDefectSave, ids::kFpnSave}, enable);
        // The FPN table is saved only while its detection mode is on.
        if (enable && calibrationChoices[kCalFpnDetection] == 0) page->setControlsEnabled({ids::kFpnSave}, false);
    });
}

int fpgaMajor(int word) { return (word >> 4) & 0xF; }

std::string fpgaVersionText(int word) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d (%c)", fpgaMajor(word), word & 0xF, 'A' + ((word >> 8) & 0xF));
    return text;
}

void showVersions() {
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
    postToUi([vfpn] {
        if (TabPage* page = picturePage.load()) page->setListRowEnabled(kVfpnCorrList, vfpn);
    });
}

void clearCameraInfo() {
    for (int k = 0; k < ids::kCameraInfoCount; ++k) postInfoText(ids::cameraInfoField(k), std::string());
    forgetShownInfo();
}

}  // namespace zolviewer
