#include "eeprom.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace camsim {

bool Eeprom::read(uint32_t address, uint8_t* out, uint32_t count, Clock::time_point now) const {
    uint8_t s = state(now);
    if (s == Error || s == Absent) return false;
    for (uint32_t i = 0; i < count; ++i) out[i] = bytes_[(address + i) % kSize];
    return true;
}

bool Eeprom::write(uint32_t address, const uint8_t* in, uint32_t count, Clock::time_point now,
                   Clock::duration busyTime) {
    if (state(now) != Ready) return false;
    for (uint32_t i = 0; i < count; ++i) bytes_[(address + i) % kSize] = in[i];
    if (count > 0) {
        busyUntil_ = now + busyTime;
        busyPollsLeft_ = busyPolls_;
        dirty_ = true;
    }
    return true;
}

bool Eeprom::load() {
    if (file_.empty()) return false;
    FILE* f = std::fopen(file_.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> image(kSize + 1);
    size_t n = std::fread(image.data(), 1, image.size(), f);
    std::fclose(f);
    if (n != kSize) return false;
    image.resize(kSize);
    bytes_ = std::move(image);
    dirty_ = false;
    return true;
}

bool Eeprom::store(const std::string& path, const std::vector<uint8_t>& image) {
    if (path.empty()) return false;
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < image.size()) {
        ssize_t w = ::write(fd, image.data() + done, image.size() - done);
        if (w <= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += size_t(w);
    }
    bool ok = ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace camsim
