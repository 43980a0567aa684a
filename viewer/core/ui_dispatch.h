// SPDX-License-Identifier: MIT
// Hands work from the viewer's worker threads to the user-interface thread.
// Posting never waits, so a worker can always be stopped while the
// user-interface thread waits for it.
#pragma once

#include <functional>

namespace zolviewer {

// On the user-interface thread, before any worker starts / after they ended.
// Closing drops the work still queued.
void openUiDispatch();
void closeUiDispatch();

// Queues `work` to run on the user-interface thread; dropped when the
// dispatch is closed.
void postToUi(std::function<void()> work);

}  // namespace zolviewer
