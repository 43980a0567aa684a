// SPDX-License-Identifier: MIT
#include "pages/parameter_model.h"

namespace zolviewer {

ParameterModel::ParameterModel() {
    for (const zolparams::CameraParameter& p : zolparams::cameraParameters()) values_[size_t(p.id)] = p.defaultValue;
}

uint64_t ParameterModel::nextSequence() { return sequence_.fetch_add(1) + 1; }

void ParameterModel::store(ParamId id, int value, uint64_t seq) {
    values_[size_t(id)] = value;
    setBy_[size_t(id)] = seq;
    emit valueChanged(id, value);
}

void ParameterModel::change(ParamId id, int value) {
    store(id, value, nextSequence());
    send(id);
    // A reading numbered before the write reached the camera may hold the old
    // value: the change counts as made once it is there.
    setBy_[size_t(id)] = nextSequence();
}

void ParameterModel::show(ParamId id, int value) { store(id, value, nextSequence()); }

bool ParameterModel::showReading(ParamId id, int value, uint64_t seq) {
    if (seq < setBy_[size_t(id)]) return false;
    store(id, value, seq);
    return true;
}

zolparams::LibraryResult ParameterModel::send(ParamId id) const { return zolparams::parameter(id).write(values_[size_t(id)]); }

void ParameterModel::resetToDefaults() {
    for (const zolparams::CameraParameter& p : zolparams::cameraParameters()) show(p.id, p.defaultValue);
}

}  // namespace zolviewer
