// SPDX-License-Identifier: MIT
// The simulated cameras live in the process, newest last.
#include <algorithm>
#include <mutex>
#include <vector>

#include "camera.h"
#include "transport/sim_transport.h"

namespace zol::transport {
namespace {

// Never destroyed, so a transport freed while the process exits still finds it.
struct LiveCameras {
    std::mutex lock;
    std::vector<camsim::Camera*> cameras;
};
LiveCameras& live = *new LiveCameras();

}  // namespace

LiveSimCamera::LiveSimCamera(camsim::Camera* camera) : camera_(camera) {
    std::lock_guard<std::mutex> hold(live.lock);
    live.cameras.push_back(camera_);
}

LiveSimCamera::~LiveSimCamera() {
    std::lock_guard<std::mutex> hold(live.lock);
    live.cameras.erase(std::remove(live.cameras.begin(), live.cameras.end(), camera_), live.cameras.end());
}

camsim::Camera* currentSimCamera() {
    std::lock_guard<std::mutex> hold(live.lock);
    return live.cameras.empty() ? nullptr : live.cameras.back();
}

camsim::Camera* simCamera(const std::string& serial) {
    std::lock_guard<std::mutex> hold(live.lock);
    for (auto it = live.cameras.rbegin(); it != live.cameras.rend(); ++it)
        if ((*it)->options().serial == serial) return *it;
    return nullptr;
}

}  // namespace zol::transport
