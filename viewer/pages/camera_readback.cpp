// SPDX-License-Identifier: MIT
#include "pages/camera_readback.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <vector>

#include "ZOL_API.h"
#include "ZOL_API_cameras.h"
#include "core/ui_dispatch.h"
#include "pages/calibration_page.h"
#include "pages/page_set.h"
#include "pages/parameter_model.h"
#include "pages/picture_page.h"

namespace zolviewer {
namespace {

namespace zp = zolparams;

class LibraryParameters : public ParameterSource {
public:
    zp::LibraryResult changeBits(uint8_t bits[zolprotocol::kChangeBitBytes]) override {
        return zp::LibraryResult(ZOL_GetFpgaStatus(zolprotocol::kChangeBitBytes, bits));
    }

    zp::LibraryResult read(int reg, int* v) override {
        const zp::CameraParameter* p = zp::parameterWithRegister(reg);
        return zp::LibraryResult(p ? p->get(v) : ZOL_BAD_ARGUMENT);
    }
};

// A parameter with a page control that a change bit updates: not the
// white-balance start nor the registers without a parameter.
const zp::CameraParameter* shownParameter(int reg) {
    const zp::CameraParameter* p = zp::parameterWithRegister(reg);
    return p && p->kind != zp::Kind::Action ? p : nullptr;
}

struct Reading {
    const zp::CameraParameter* parameter;
    int cameraValue;
    uint64_t seq;  // taken before the value was read
};

// Reads one parameter; false when the read failed. The reading is numbered
// before the read, so that an operator's change made while it was on its way
// counts as newer and the reading, which may hold the old value, is dropped.
bool take(ParameterModel& model, ParameterSource& source, const zp::CameraParameter& p,
          std::vector<Reading>& readings) {
    const uint64_t seq = model.nextSequence();
    int value = 0;
    if (!source.read(p.reg, &value).ok()) return false;
    readings.push_back({&p, value, seq});
    return true;
}

// Puts one value read from the camera into the model, which shows it on both
// pages, unless the model holds something newer.
void showReading(PageSet& pages, const Reading& r) {
    const zp::CameraParameter& p = *r.parameter;
    if (!pages.model.showReading(p.id, p.fromCamera(r.cameraValue), r.seq)) return;
    // The FPN detection mode shows whether any correction runs.
    if (CalibrationPage* calibration = pages.calibration.load();
        calibration && p.calibrationLink == zp::CalibrationLink::DetectionMode)
        calibration->setChoice(p.calibrationIndex, std::min(r.cameraValue, 1));
}

bool onUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Shows the readings in order, then re-applies the enable rules, the
// calibration lock last so that it prevails.
void deliver(PageSet& pages, std::vector<Reading> readings) {
    auto show = [&pages, readings = std::move(readings)] {
        for (const Reading& r : readings) showReading(pages, r);
        pages.applyEnableRules();
        pages.enforceCalibrationLock();
    };
    if (onUiThread())
        show();
    else
        postToUi(std::move(show));
}

}  // namespace

ParameterSource& libraryParameterSource() {
    // Stateless: it only forwards to the library.
    static LibraryParameters library;
    return library;
}

zolparams::LibraryResult refreshChangedFromCamera(PageSet& pages, ParameterSource& source) {
    uint8_t bits[zolprotocol::kChangeBitBytes] = {};
    if (const zp::LibraryResult answer = source.changeBits(bits); !answer.ok()) return answer;
    std::vector<Reading> readings;
    bool anyBit = false;
    for (unsigned reg = 0; reg < zolprotocol::kChangeBitRegisters; ++reg) {
        if (!(bits[zolprotocol::changeBitByte(reg)] & zolprotocol::changeBitMask(reg))) continue;
        anyBit = true;
        if (const zp::CameraParameter* p = shownParameter(int(reg))) take(pages.model, source, *p, readings);
    }
    if (anyBit) deliver(pages, std::move(readings));
    return zp::LibraryResult(ZOL_OK);
}

void refreshAllFromCamera(PageSet& pages, ParameterSource& source) {
    std::vector<Reading> readings;
    readings.reserve(zp::kFullReadbackCount);
    for (const zp::CameraParameter* p : zp::fullReadbackOrder()) take(pages.model, source, *p, readings);
    deliver(pages, std::move(readings));
}

}  // namespace zolviewer
