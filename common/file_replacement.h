// SPDX-License-Identifier: MIT
// Writing a file whole without ever destroying the one it replaces. The bytes
// go to a temporary file in the target's folder; commit() flushes it to the
// disk and renames it over the target in one step. Until then the old file
// stays exactly as it was; a failure, or an object destroyed without commit,
// removes the temporary file, so no fragment is ever left behind.
//
// A target that is a symbolic link is replaced through the link: the file it
// points to is written, the link stays. An existing target keeps its
// permission bits; a new file gets 0666 less the umask, as fopen would give.
// The temporary file is named TARGET.part-PID-N.
//
// A target that exists and is not a regular file (a device such as
// /dev/null, a pipe such as /dev/stdout) cannot be replaced: it is written in
// place, and commit() only flushes and closes it.
//
// Every failure fills `why` with a message that names the file and the reason.
//
// Qt-free and header-only, for the library's, the tools' and the viewer's
// writers alike.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "common/write_result.h"

namespace zolcommon {

class FileReplacement {
public:
    explicit FileReplacement(std::string path) : path_(std::move(path)) {}
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement() { abandon(); }

    // Creates the temporary file. False: nothing was created.
    bool open(std::string* why) {
        abandon();
        struct stat existing{};
        if (::stat(path_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
            target_ = path_;
            inPlace_ = true;
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            return fd_ >= 0 || fail(why, "cannot write", errno);
        }
        inPlace_ = false;
        target_ = resolvedTarget(path_);
        // Created with 0666 so that the umask applies as it would to the file itself.
        for (int attempt = 0; fd_ < 0; ++attempt) {
            static std::atomic<unsigned> serial{0};
            temp_ = target_ + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
            fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && (errno != EEXIST || attempt > 100)) {
                const int e = errno;
                temp_.clear();
                return fail(why, "cannot create a file beside", e);
            }
        }
        struct stat old{};
        if (::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd_, old.st_mode & 07777) != 0) {
            const int e = errno;
            abandon();
            return fail(why, "cannot set the permissions of its new copy", e);
        }
        return true;
    }

    // The temporary file's name, for libraries that open a file by name (the
    // target itself where it is written in place).
    const std::string& temporaryPath() const { return inPlace_ ? target_ : temp_; }
    // The file the bytes end up in (the link's target where the path is a link).
    const std::string& targetPath() const { return target_; }
    int fd() const { return fd_; }

    // A stdio stream on the temporary file; commit() or abandon() closes it.
    FILE* stream() {
        if (!stream_ && fd_ >= 0) stream_ = ::fdopen(fd_, "wb");
        return stream_;
    }

    // Writes bytes to the temporary file (after anything written by stream()).
    bool write(std::string_view bytes, std::string* why) {
        if (stream_) {
            if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) == bytes.size()) return true;
            return fail(why, "cannot write", errno ? errno : EIO);
        }
        const char* p = bytes.data();
        size_t left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(fd_, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return fail(why, "cannot write", n < 0 ? errno : ENOSPC);
            p += n;
            left -= size_t(n);
        }
        return true;
    }

    // Flushes, syncs and renames the temporary file into place. False: the
    // temporary file is removed and the target is as it was.
    bool commit(std::string* why) {
        if (fd_ < 0) return fail(why, "was not opened for writing", EBADF);
        int e = 0;
        errno = 0;
        if (stream_ && (std::fflush(stream_) != 0 || std::ferror(stream_))) e = errno ? errno : EIO;
        if (!e && !inPlace_ && ::fsync(fd_) != 0) e = errno;
        if (!e && !closeFile()) e = errno ? errno : EIO;
        if (!e && !inPlace_ && ::rename(temp_.c_str(), target_.c_str()) != 0) e = errno;
        if (e) {
            abandon();
            return fail(why, "cannot write", e);
        }
        temp_.clear();
        return true;
    }

    // Removes the temporary file; the target stays as it was.
    void abandon() {
        closeFile();
        if (!temp_.empty()) ::unlink(temp_.c_str());
        temp_.clear();
    }

    // Writes all of `bytes` as the new content of `path`.
    static bool replace(const std::string& path, std::string_view bytes, std::string* why) {
        FileReplacement file(path);
        return file.open(why) && file.write(bytes, why) && file.commit(why);
    }
    // The same, answered as the file writers answer.
    static WriteResult replaceWhole(const std::string& path, std::string_view bytes) {
        std::string why;
        if (replace(path, bytes, &why)) return WriteResult::written();
        return WriteResult::failed(std::move(why));
    }

    // The message for a failure of this file: "cannot write PATH: REASON".
    std::string message(const char* what, int error) const {
        return std::string(what) + " " + path_ + ": " + std::strerror(error);
    }

private:
    // Whether the file closed cleanly (errno tells why not).
    bool closeFile() {
        int r = 0;
        if (stream_) {
            r = std::fclose(stream_);
            stream_ = nullptr;
            fd_ = -1;
        } else if (fd_ >= 0) {
            r = ::close(fd_);
            fd_ = -1;
        }
        return r == 0;
    }

    bool fail(std::string* why, const char* what, int error) const {
        if (why) *why = message(what, error);
        return false;
    }

    // Follows symbolic links (to any depth) so that the link is kept and its
    // target replaced; a dangling link names the file to create.
    static std::string resolvedTarget(const std::string& path) {
        std::string p = path;
        for (int hops = 0; hops < 40; ++hops) {
            struct stat st{};
            if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
            char buf[PATH_MAX];
            const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
            if (n <= 0) return p;
            std::string link(buf, size_t(n));
            if (link[0] != '/') {
                const size_t slash = p.rfind('/');
                if (slash != std::string::npos) link = p.substr(0, slash + 1) + link;
            }
            p = link;
        }
        return p;
    }

    std::string path_;
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    FILE* stream_ = nullptr;
    bool inPlace_ = false;  // a device or pipe: written where it is
};

}  // namespace zolcommon
