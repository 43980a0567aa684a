// SPDX-License-Identifier: MIT
#include "imaging/exact_metadata.h"

namespace zolviewer {

void ExactMetadata::setSource(std::string software, std::function<std::string()> parameterSet) {
    std::lock_guard<std::mutex> hold(lock_);
    software_ = std::move(software);
    parameterSet_ = std::move(parameterSet);
}

// Calling the parameter source on a copy lets setSource replace the stored function meanwhile;
// software and source are copied under one lock, so both come from the same setSource call. An
// empty source leaves parametersJson as FrameMetadata starts it.
zolformats::FrameMetadata ExactMetadata::of(std::chrono::system_clock::time_point time, long long frameIndex) const {
    std::function<std::string()> parameterSet;
    zolformats::FrameMetadata meta;
    {
        std::lock_guard<std::mutex> hold(lock_);
        meta.software = software_;
        parameterSet = parameterSet_;
    }
    meta.time = time;
    meta.frameIndex = frameIndex;
    // Read outside the lock: it asks the camera.
    if (parameterSet) meta.parametersJson = parameterSet();
    return meta;
}

}  // namespace zolviewer
