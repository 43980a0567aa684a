#include "eeprom.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

Eeprom::Load Eeprom::load() {
    if (file_.empty()) return Load::NotLoaded;
    // Without O_NONBLOCK opening a FIFO would wait for a writer.
    int fd = ::open(file_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        struct stat st{};
        // A path that exists but cannot be opened is not ours to replace either.
        if (errno != ENOENT && ::stat(file_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return Load::NotRegular;
        return Load::NotLoaded;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Load::NotRegular;
    }
    std::vector<uint8_t> image(kSize + 1);
    size_t n = 0;
    while (n < image.size()) {
        ssize_t r = ::read(fd, image.data() + n, image.size() - n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        n += size_t(r);
    }
    ::close(fd);
    if (n != kSize) return Load::NotLoaded;
    image.resize(kSize);
    bytes_ = std::move(image);
    dirty_ = false;
    return Load::Loaded;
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
