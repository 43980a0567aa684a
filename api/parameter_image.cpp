// SPDX-License-Identifier: MIT
#include "parameter_image.h"

#include <cstring>
#include <new>

#include "device_context.h"
#include "library_call.h"

namespace zol {

// Keeps the image's bytes behind one mutex and gives the exports access to the running context's
// copy. The members do the locked, bounds-checked work; the free functions at the end open a
// LibraryCall to find the image and report false, or do nothing, when there is no context. The
// image must have been created first, otherwise stores are dropped and the other accesses fail.
bool ParameterImage::create() {
    std::unique_ptr<uint8_t[]> made(new (std::nothrow) uint8_t[kParameterImageSize]);
    if (made) {
        std::memset(made.get(), 0xFF, kParameterImageSize);
        std::memcpy(made.get(), kSignature, sizeof kSignature);
        std::memset(made.get() + sizeof kSignature, 0, 9 - sizeof kSignature);
    }
    std::lock_guard lock(lock_);
    bytes_ = std::move(made);
    return bytes_ != nullptr;
}

bool ParameterImage::exists() const {
    std::lock_guard lock(lock_);
    return bytes_ != nullptr;
}

void ParameterImage::store(unsigned r, const WireValue& bytes) {
    // Register 255 is the last that fits: 64 + 510 + 2 = 576. Register 256 would end at 578 and is
    // dropped without a report.
    if (imageOffset(r) + 2 > kParameterImageSize) return;
    std::lock_guard lock(lock_);
    if (bytes_) std::memcpy(bytes_.get() + imageOffset(r), bytes.data(), 2);
}

bool ParameterImage::copy(uint8_t* out, size_t n) const {
    if (n > kParameterImageSize) return false;
    std::lock_guard lock(lock_);
    if (!bytes_) return false;
    std::memcpy(out, bytes_.get(), n);
    return true;
}

// Overwrites from byte 0, so the caller's bytes replace the header too. Bytes from n onwards keep
// their old content.
bool ParameterImage::replace(const uint8_t* in, size_t n) {
    if (n > kParameterImageSize) return false;
    std::lock_guard lock(lock_);
    if (!bytes_) return false;
    std::memcpy(bytes_.get(), in, n);
    return true;
}

bool ParameterImage::read(unsigned r, WireValue* out) const {
    if (imageOffset(r) + 2 > kParameterImageSize) return false;
    std::lock_guard lock(lock_);
    if (!bytes_) return false;
    std::memcpy(out->data(), bytes_.get() + imageOffset(r), 2);
    return true;
}

// Inside an export that already holds a LibraryCall this one nests, so the bytes land in the same
// context's image.
void storeInImage(unsigned r, const WireValue& bytes) {
    const LibraryCall call;
    if (call) call.context().image.store(r, bytes);
}

bool copyImage(uint8_t* out, size_t n) {
    const LibraryCall call;
    return call && call.context().image.copy(out, n);
}

bool replaceImage(const uint8_t* in, size_t n) {
    const LibraryCall call;
    return call && call.context().image.replace(in, n);
}

bool imageRegister(unsigned r, WireValue* out) {
    const LibraryCall call;
    return call && call.context().image.read(r, out);
}

}  // namespace zol
