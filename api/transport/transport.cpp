// SPDX-License-Identifier: MIT
// Transport selection from the ZOL_DEVICE setting.
#include "transport/transport.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace zol::transport {

bool diagnosticsWanted() {
    const char* diag = std::getenv("ZOL_DIAG");
    return diag && *diag && std::strcmp(diag, "0") != 0;
}

std::string cameraInUseMessage(long holder) {
    std::string text = "camera in use by another program";
    if (holder > 0) text += " (process " + std::to_string(holder) + ")";
    return text;
}

long processHolding(const std::string& path) {
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) return 0;
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    const long self = long(::getpid());
    long found = 0;
    while (found == 0) {
        const dirent* entry = ::readdir(proc);
        if (!entry) break;
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self) continue;
        const std::string fds = std::string("/proc/") + entry->d_name + "/fd";
        DIR* dir = ::opendir(fds.c_str());
        if (!dir) continue;
        while (const dirent* fd = ::readdir(dir)) {
            if (fd->d_name[0] == '.') continue;
            struct stat st {};
            // The same file: the same device and inode (or the same device node).
            if (::stat((fds + "/" + fd->d_name).c_str(), &st) == 0 && st.st_dev == target.st_dev &&
                st.st_ino == target.st_ino) {
                found = pid;
                break;
            }
        }
        ::closedir(dir);
    }
    ::closedir(proc);
    return found;
}

std::unique_ptr<Transport> makeTransport(const std::string& selection, std::string* error) {
    if (selection.empty() || selection == "usb") return makeUsbTransport(error);
    if (selection == "none") return makeNoCameraTransport();
    if (selection == "sim") return makeSimTransport("", error);
    if (selection.rfind("sim:", 0) == 0) return makeSimTransport(selection.substr(4), error);
    if (error)
        *error = "ZOL_DEVICE: unknown device selection \"" + selection + "\" (expected usb, sim or sim:KEY=VALUE,...)";
    return nullptr;
}

}  // namespace zol::transport
