// SPDX-License-Identifier: MIT
// One camera's connection, for the default camera and for every camera
// handle alike: the discovery thread opens the camera when it appears,
// starts the frame stream and closes everything again when the camera goes
// away. No two contexts of the process open the same camera.
#include <chrono>
#include <cstdio>
#include <map>
#include <stop_token>

#include "device_context.h"

namespace zol {
namespace {

using namespace std::chrono_literals;

// How often the discovery thread looks for a camera, or for its going.
constexpr auto kDiscoveryPeriod = 50ms;

// What a context says when another context of this program has its camera.
constexpr char kHeldInThisProgram[] = "camera in use by this program (opened through another camera handle)";

// Which context holds which camera (by its key). Never destroyed, so a
// context freed while the process exits still finds it.
struct Holders {
    std::mutex lock;
    std::map<std::string, const DeviceContext*> byKey;
};
Holders& holders = *new Holders();

void setNoCameraReason(DeviceContext& c, transport::NoCameraReason reason) {
    std::lock_guard<std::mutex> lock(c.reasonLock);
    c.noCameraReason = std::move(reason);
}

// Holds `key` for `c` unless another context holds it; true when `c` holds it now.
bool hold(const std::string& key, const DeviceContext* c) {
    if (key.empty()) return true;  // "none" names no camera
    std::lock_guard<std::mutex> lock(holders.lock);
    auto [it, added] = holders.byKey.emplace(key, c);
    return added || it->second == c;
}

void release(const DeviceContext* c) {
    std::lock_guard<std::mutex> lock(holders.lock);
    std::erase_if(holders.byKey, [c](const auto& entry) { return entry.second == c; });
}

// Handles are cleared before anything is released, so every export sees "no
// camera" from that moment; the device itself goes when its last transfer ends.
void closeDevice(DeviceContext& c) {
    std::shared_ptr<transport::Device> old;
    {
        std::lock_guard<std::mutex> lock(c.deviceLock);
        old = std::move(c.device);
        c.device.reset();
        c.devicePath.clear();
    }
    old.reset();
}

// Opens the camera and learns its bulk-in pipe.
transport::OpenResult openDevice(DeviceContext& c) {
    using transport::OpenResult;
    closeDevice(c);
    if (!hold(c.cameraKey, &c)) {
        setNoCameraReason(c, {transport::NoCameraCode::InUse, kHeldInThisProgram});
        return OpenResult::NoCamera;
    }
    std::unique_ptr<transport::Device> opened;
    std::string path;
    const OpenResult r = c.transport ? c.transport->openFirst(&opened, &path) : OpenResult::NoCamera;
    setNoCameraReason(c, r == OpenResult::NoCamera && c.transport ? c.transport->whyNoCamera()
                                                                  : transport::NoCameraReason{});
    if (r != OpenResult::Opened) return r;
    if (!opened) return OpenResult::NoCamera;
    if (path.size() > 255) path.resize(255);

    std::shared_ptr<transport::Device> dev(std::move(opened));
    {
        std::lock_guard<std::mutex> lock(c.deviceLock);
        c.device = dev;
        c.devicePath = path;
    }
    if (!dev->querySpeed()) return OpenResult::SetupFailed;
    std::vector<transport::PipeInfo> pipes;
    if (!dev->queryInterface(&pipes)) return OpenResult::SetupFailed;
    for (const auto& p : pipes) {
        switch (p.type) {
        case transport::PipeType::Bulk:
            if (p.id & 0x80) c.bulkInPipe = p.id;
            break;
        case transport::PipeType::Interrupt: break;
        default: return OpenResult::SetupFailed;
        }
    }
    return OpenResult::Opened;
}

void discoveryLoop(DeviceContext& c, const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        if (!c.connected.load()) {
            if (c.usable && openDevice(c) == transport::OpenResult::Opened) {
                c.connected.store(1);
                if (!c.readThread.running()) startReadThread(c);
            }
        } else if (c.transport->presentCount() == 0) {
            stopReadThread(c);
            closeDevice(c);
            c.connected.store(0);
        }
        c.discovery.pause(kDiscoveryPeriod);
    }

    stopReadThread(c);
    closeDevice(c);
    c.connected.store(0);
    setNoCameraReason(c, {});
}

}  // namespace

DeviceContext::~DeviceContext() {
    discovery.stop();
    readThread.stop();
    if (ownSemaphoreMade) sem_destroy(&ownSemaphore);
}

std::shared_ptr<DeviceContext> makeContext(const std::string& selection, sem_t* frameSemaphore, std::string* error) {
    auto c = std::make_shared<DeviceContext>();
    c->transport = transport::makeTransport(selection, error);
    if (!c->transport) return nullptr;
    c->cameraKey = transport::cameraKey(selection);
    if (!frameSemaphore && sem_init(&c->ownSemaphore, 0, 0) == 0) {
        c->ownSemaphoreMade = true;
        frameSemaphore = &c->ownSemaphore;
    }
    const bool ok = frameSemaphore && createStreamResources(*c, frameSemaphore) && c->image.create();
    if (!ok) {
        // Without its 4 MiB ring and its image the library runs with no camera.
        std::fprintf(stderr, "ZOL_API: out of memory for the frame ring and the parameter image\n");
    }
    c->connected.store(0);
    c->usable = ok;
    return c;
}

void startDiscovery(DeviceContext& c) {
    c.discovery.start([&c](std::stop_token stop) { discoveryLoop(c, stop); });
}

void stopDiscovery(DeviceContext& c) {
    c.discovery.stop();
    release(&c);
}

bool cameraHeldElsewhere(const std::string& key, const DeviceContext* c) {
    if (key.empty()) return false;
    std::lock_guard<std::mutex> lock(holders.lock);
    auto it = holders.byKey.find(key);
    return it != holders.byKey.end() && it->second != c;
}

bool holdCamera(const std::string& key, DeviceContext* c) { return hold(key, c); }

void releaseCamera(DeviceContext* c) { release(c); }

}  // namespace zol
