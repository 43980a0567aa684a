#include "parameter_image.h"

#include <cstring>
#include <mutex>

#include "library_state.h"

namespace zol {
namespace {
std::mutex imageLock;
}

void storeInImage(unsigned r, const WireValue& bytes) {
    std::lock_guard lock(imageLock);
    uint8_t* image = parameterImage();
    if (image == nullptr || imageOffset(r) + 2 > kParameterImageSize) return;
    std::memcpy(image + imageOffset(r), bytes.data(), 2);
}

bool copyImage(uint8_t* out, size_t n) {
    if (n > kParameterImageSize) return false;
    std::lock_guard lock(imageLock);
    const uint8_t* image = parameterImage();
    if (image == nullptr) return false;
    std::memcpy(out, image, n);
    return true;
}

bool replaceImage(const uint8_t* in, size_t n) {
    if (n > kParameterImageSize) return false;
    std::lock_guard lock(imageLock);
    uint8_t* image = parameterImage();
    if (image == nullptr) return false;
    std::memcpy(image, in, n);
    return true;
}

bool imageRegister(unsigned r, WireValue* out) {
    if (imageOffset(r) + 2 > kParameterImageSize) return false;
    std::lock_guard lock(imageLock);
    const uint8_t* image = parameterImage();
    if (image == nullptr) return false;
    std::memcpy(out->data(), image + imageOffset(r), 2);
    return true;
}

}  // namespace zol
