// SPDX-License-Identifier: MIT
// The gate every export passes. While the library runs, a call pins the
// library's state (the device context with its ring, parameter image and
// transport) for its whole duration, nested exports included; ZOL_Term closes
// the gate and waits for the calls in flight before it stops anything. A call
// that finds the gate closed (before ZOL_Init, from the start of ZOL_Term)
// answers as without a camera.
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
    DeviceContext* context_ = nullptr;
};

// ZOL_Init: calls work on `context` from now on.
void openGate(std::shared_ptr<DeviceContext> context);
// ZOL_Term: calls that start from now on answer as without a camera.
void closeGate();
// Waits up to `limit` until no call is in flight; true when none is left. A
// call still in flight afterwards keeps its context alive until it returns.
bool waitForCalls(std::chrono::milliseconds limit);

}  // namespace zol
