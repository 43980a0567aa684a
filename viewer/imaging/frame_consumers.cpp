// SPDX-License-Identifier: MIT
#include "imaging/frame_consumers.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace zolviewer {
namespace {

struct Consumers {
    std::mutex lock;  // held while the display thread serves them
    std::vector<FrameConsumer*> registered;
};

Consumers& consumers() {
    static Consumers c;
    return c;
}

}  // namespace

void registerFrameConsumer(FrameConsumer* consumer) {
    Consumers& c = consumers();
    std::lock_guard<std::mutex> lock(c.lock);
    if (consumer && std::find(c.registered.begin(), c.registered.end(), consumer) == c.registered.end())
        c.registered.push_back(consumer);
}

void unregisterFrameConsumer(FrameConsumer* consumer) {
    Consumers& c = consumers();
    std::lock_guard<std::mutex> lock(c.lock);
    c.registered.erase(std::remove(c.registered.begin(), c.registered.end(), consumer), c.registered.end());
}

void serveFrameConsumers(const LiveFrame& frame) {
    Consumers& c = consumers();
    std::lock_guard<std::mutex> lock(c.lock);
    for (FrameConsumer* f : c.registered) f->takeFrame(frame);
}

}  // namespace zolviewer
