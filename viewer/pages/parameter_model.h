// SPDX-License-Identifier: MIT
// The current value of every camera parameter the pages show, one object for
// both pages. A page binds its controls to it: an operator's move is sent to
// the camera once and announced; a value read back from the camera or put in
// by the program is announced without being sent. Both pages follow the
// announcement, so every control that shows a parameter shows the same value.
//
// Each value remembers the sequence number of what set it. A reading taken
// from the camera carries the number it got when it was read, and is dropped
// when the value already holds something newer (an operator's later move, or
// a later reading that arrived first).
#pragma once

#include <QObject>
#include <array>
#include <atomic>
#include <cstdint>

#include "params/camera_parameters.h"

namespace zolviewer {

using zolparams::ParamId;

class ParameterModel : public QObject {
    Q_OBJECT
public:
    ParameterModel();

    int value(ParamId id) const { return values_[size_t(id)]; }

    // The operator's choice: stored, sent to the camera once, announced.
    void change(ParamId id, int value);
    // A value of the program's own (defaults, a forced value): stored and announced, nothing sent.
    void show(ParamId id, int value);
    // A value read from the camera with sequence number `seq`: stored and
    // announced unless the value already holds something newer. Returns
    // whether it was taken.
    bool showReading(ParamId id, int value, uint64_t seq);
    // Sends the stored value to the camera.
    zolparams::LibraryResult send(ParamId id) const;
    // Every value back to the table's default, nothing sent.
    void resetToDefaults();

    // Numbers for readings, in the order they are taken (any thread).
    uint64_t nextSequence();

signals:
    void valueChanged(int id, int value);

private:
    void store(ParamId id, int value, uint64_t seq);

    std::array<int32_t, zolparams::kParameterCount> values_{};
    std::array<uint64_t, zolparams::kParameterCount> setBy_{};
    std::atomic<uint64_t> sequence_{0};
};

}  // namespace zolviewer
