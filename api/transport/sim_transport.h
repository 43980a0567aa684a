// SPDX-License-Identifier: MIT
// The simulated-camera backend of the transport.
#pragma once

namespace camsim {
class Camera;
}

namespace zol::transport {

// The simulated camera behind the live sim transport, or nullptr when the
// library runs on another transport (or is not running). For tests and tools.
camsim::Camera* currentSimCamera();

}  // namespace zol::transport
