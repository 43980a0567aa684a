#include "parameter_image.h"

#include <cstring>
#include <mutex>

#include "device_context.h"
#include "library_call.h"

namespace zol {
namespace {

// Runs `access` on the image under its lock; false while the library is not running.
template <typename Access>
bool withImage(Access access) {
    const LibraryCall call;
    if (!call) return false;
    DeviceContext& c = call.context();
    std::lock_guard lock(c.imageLock);
    if (!c.image) return false;
    access(c.image.get());
    return true;
}

}  // namespace

void storeInImage(unsigned r, const WireValue& bytes) {
    if (imageOffset(r) + 2 > kParameterImageSize) return;
    withImage([&](uint8_t* image) { std::memcpy(image + imageOffset(r), bytes.data(), 2); });
}

bool copyImage(uint8_t* out, size_t n) {
    if (n > kParameterImageSize) return false;
    return withImage([&](const uint8_t* image) { std::memcpy(out, image, n); });
}

bool replaceImage(const uint8_t* in, size_t n) {
    if (n > kParameterImageSize) return false;
    return withImage([&](uint8_t* image) { std::memcpy(image, in, n); });
}

bool imageRegister(unsigned r, WireValue* out) {
    if (imageOffset(r) + 2 > kParameterImageSize) return false;
    return withImage([&](const uint8_t* image) { std::memcpy(out->data(), image + imageOffset(r), 2); });
}

}  // namespace zol
