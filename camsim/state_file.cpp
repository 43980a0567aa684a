// SPDX-License-Identifier: MIT
#include "state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace camsim {

StateFileLoad loadStateFile(const std::string& path, size_t size, std::vector<uint8_t>* out) {
    if (path.empty()) return StateFileLoad::NotLoaded;
    // Without O_NONBLOCK opening a FIFO would wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        struct stat st {};
        // A path that exists but cannot be opened is not ours to replace either.
        if (errno != ENOENT && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return StateFileLoad::NotRegular;
        return StateFileLoad::NotLoaded;
    }
    struct stat st {};
    // Checks the opened descriptor rather than the path, so the answer holds for the file being
    // read even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return StateFileLoad::NotRegular;
    }
    // The extra byte exposes a file that is too long: with size 4, a 10-byte file stops at n = 5
    // and a 3-byte one at n = 3, and both are refused.
    std::vector<uint8_t> bytes(size + 1);
    size_t n = 0;
    while (n < bytes.size()) {
        ssize_t r = ::read(fd, bytes.data() + n, bytes.size() - n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        n += size_t(r);
    }
    ::close(fd);
    // *out is assigned only past this check, so the caller's buffer keeps its contents on every
    // other result.
    if (n != size) return StateFileLoad::NotLoaded;
    bytes.resize(size);
    *out = std::move(bytes);
    return StateFileLoad::Loaded;
}

bool storeStateFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (path.empty()) return false;
    // Placed beside the target because rename cannot cross file systems; the process id keeps two
    // programs from sharing one temporary file.
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w <= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += size_t(w);
    }
    // Synced before the rename, so the new name cannot reach the disk ahead of its bytes. The
    // close runs even when the sync failed, to free the descriptor.
    bool ok = ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace camsim
