// SPDX-License-Identifier: MIT
// The gate every export passes, and the camera an export works on. While the
// library runs, a call pins the default camera's state (the device context
// with its ring, parameter image and transport) for its whole duration,
// nested exports included; ZOL_Term closes the gate and waits for the calls
// in flight before it stops anything. A call that finds the gate closed
// (before ZOL_Init, from the start of ZOL_Term) answers as without a camera.
//
// A camera handle's exports run the same exports on the handle's context: a
// CameraCall makes every export made inside it, on its thread, work on that
// context instead of the default camera, so there is one implementation of
// a camera. A thread may also bind a handle (ZOL_BindCamera): its flat calls
// then go to that camera until it binds none again.
#pragma once

#include <chrono>
#include <memory>

namespace zol {

struct DeviceContext;

class LibraryCall {
public:
    LibraryCall();
    ~LibraryCall();
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;

    // False when the library is not running: the call answers as without a camera.
    explicit operator bool() const { return context_ != nullptr; }
    DeviceContext& context() const { return *context_; }

private:
    std::shared_ptr<DeviceContext> pin_;  // held by a thread's outermost call only
    bool gated_ = false;                  // pin_ came through the gate
    DeviceContext* context_ = nullptr;
};

// The exports made on this thread while it lives work on `camera` (a camera
// handle's context, kept alive meanwhile), whatever camera they worked on
// before; the one before is back afterwards.
class CameraCall {
public:
    explicit CameraCall(std::shared_ptr<DeviceContext> camera);
    ~CameraCall();
    CameraCall(const CameraCall&) = delete;
    CameraCall& operator=(const CameraCall&) = delete;

    DeviceContext& context() const { return *camera_; }

private:
    std::shared_ptr<DeviceContext> camera_;
    DeviceContext* outerContext_;
    int outerDepth_;
};

// ZOL_BindCamera: this thread's outermost calls work on `camera` (null: on
// the default camera again).
void bindCamera(std::shared_ptr<DeviceContext> camera);

// ZOL_Init: calls work on `context` from now on.
void openGate(std::shared_ptr<DeviceContext> context);
// ZOL_Term: calls that start from now on answer as without a camera.
void closeGate();
// Waits up to `limit` until no call is in flight; true when none is left. A
// call still in flight afterwards keeps its context alive until it returns.
bool waitForCalls(std::chrono::milliseconds limit);

}  // namespace zol
