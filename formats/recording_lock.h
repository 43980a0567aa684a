// SPDX-License-Identifier: MIT
// The mark of a recording under way: the recorders (the AVI writer, the
// lossless recording) hold a write lock on the whole file they write for as
// long as they write it, so that the repair can tell a file that another
// program is still writing from one that was left cut short. The locks are
// open file description locks: they belong to the open file, not the
// process, so a second open of the same file in the same program sees them
// too, and they go away with the file's last descriptor (also when the
// recorder is killed).
#pragma once

#include <fcntl.h>

#include <cerrno>

namespace zolformats {

// Takes the write lock on a file open for writing; false when another open
// file holds a lock on it (or the file system has no locks).
inline bool lockRecordingFile(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however long it grows
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Takes a read lock on a file open for reading; false with errno EAGAIN (or
// EACCES) while a recorder holds its write lock. Held until fd is closed, so
// that no recorder starts on the file meanwhile.
inline bool lockRecordingForReading(int fd) {
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether an error of lockRecordingForReading means another program holds the file.
inline bool lockedByAnother(int error) { return error == EAGAIN || error == EACCES; }

}  // namespace zolformats
