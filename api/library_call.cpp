// SPDX-License-Identifier: MIT
#include "library_call.h"

#include <condition_variable>
#include <mutex>

#include "device_context.h"

namespace zol {
namespace {

// Never destroyed, so a call made while the process exits still finds it.
struct Gate {
    std::mutex lock;
    std::condition_variable idle;
    std::shared_ptr<DeviceContext> open;  // null while the gate is closed
    int inFlight = 0;
};
Gate& gate = *new Gate();

// The context of the call this thread is in (null when it answers as without
// a camera), and how deeply exports are nested in it.
thread_local DeviceContext* callContext = nullptr;
thread_local int callDepth = 0;
// The camera handle this thread bound (ZOL_BindCamera), kept alive by the
// binding; null: the default camera. A plain pointer, so that the thread's
// storage needs no destructor (a thread that ends bound keeps the camera's
// memory to the process's end).
thread_local std::shared_ptr<DeviceContext>* boundCamera = nullptr;

}  // namespace

LibraryCall::LibraryCall() {
    if (callDepth++ > 0) {
        // A nested export belongs to the call it is made from.
        context_ = callContext;
        return;
    }
    if (boundCamera) {
        // A bound handle's camera: the handle's owner keeps it open.
        pin_ = *boundCamera;
    } else {
        std::lock_guard<std::mutex> lock(gate.lock);
        if (gate.open) {
            pin_ = gate.open;
            gated_ = true;
            ++gate.inFlight;
        }
    }
    context_ = pin_.get();
    callContext = context_;
}

LibraryCall::~LibraryCall() {
    if (--callDepth > 0) return;
    callContext = nullptr;
    if (!pin_) return;
    pin_.reset();
    if (!gated_) return;
    {
        std::lock_guard<std::mutex> lock(gate.lock);
        --gate.inFlight;
    }
    gate.idle.notify_all();
}

CameraCall::CameraCall(std::shared_ptr<DeviceContext> camera)
    : camera_(std::move(camera)), outerContext_(callContext), outerDepth_(callDepth) {
    callContext = camera_.get();
    callDepth = 1;
}

CameraCall::~CameraCall() {
    callContext = outerContext_;
    callDepth = outerDepth_;
}

void bindCamera(std::shared_ptr<DeviceContext> camera) {
    delete boundCamera;
    boundCamera = camera ? new std::shared_ptr<DeviceContext>(std::move(camera)) : nullptr;
}

void openGate(std::shared_ptr<DeviceContext> context) {
    std::lock_guard<std::mutex> lock(gate.lock);
    gate.open = std::move(context);
}

void closeGate() {
    std::lock_guard<std::mutex> lock(gate.lock);
    gate.open.reset();
}

bool waitForCalls(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(gate.lock);
    return gate.idle.wait_for(lock, limit, [] { return gate.inFlight == 0; });
}

}  // namespace zol
