// SPDX-License-Identifier: MIT
// The simulated-camera backend of the transport, and the simulated cameras
// live in the process (each sim transport makes one camera of its own).
#pragma once

#include <string>

namespace camsim {
class Camera;
}

namespace zol::transport {

// The simulated camera made last of those still live, or nullptr when none
// is (the library runs on another transport, or is not running). For tests
// and tools.
camsim::Camera* currentSimCamera();
// The live simulated camera with this serial, or nullptr. When several have
// it (only when two programs' worth of cameras share a process), the newest.
camsim::Camera* simCamera(const std::string& serial);

// Keeps `camera` among the live ones for its own lifetime.
class LiveSimCamera {
public:
    explicit LiveSimCamera(camsim::Camera* camera);
    ~LiveSimCamera();
    LiveSimCamera(const LiveSimCamera&) = delete;
    LiveSimCamera& operator=(const LiveSimCamera&) = delete;

private:
    camsim::Camera* camera_;
};

}  // namespace zol::transport
