// SPDX-License-Identifier: MIT
// The state word of the viewer's worker threads, which tests and the
// shutdown read: each thread's owner keeps its own.
#pragma once

#include <cstdint>

namespace zolviewer {

// Thread state words: 0 starting, 1 running, 2 ended.
enum ThreadState : int32_t { kThreadStarting = 0, kThreadRunning = 1, kThreadEnded = 2 };

}  // namespace zolviewer
