// SPDX-License-Identifier: MIT
#include "imaging/exact_metadata.h"

#include <mutex>

namespace zolviewer {
namespace {

struct Source {
    std::mutex lock;
    std::string software;
    std::function<std::string()> parameterSet;
};

Source& source() {
    static Source s;
    return s;
}

}  // namespace

void setExactMetadataSource(std::string software, std::function<std::string()> parameterSet) {
    Source& s = source();
    std::lock_guard<std::mutex> hold(s.lock);
    s.software = std::move(software);
    s.parameterSet = std::move(parameterSet);
}

zolformats::FrameMetadata exactMetadata(std::chrono::system_clock::time_point time, long long frameIndex) {
    std::function<std::string()> parameterSet;
    zolformats::FrameMetadata meta;
    {
        Source& s = source();
        std::lock_guard<std::mutex> hold(s.lock);
        meta.software = s.software;
        parameterSet = s.parameterSet;
    }
    meta.time = time;
    meta.frameIndex = frameIndex;
    // Read outside the lock: it asks the camera.
    if (parameterSet) meta.parametersJson = parameterSet();
    return meta;
}

}  // namespace zolviewer
