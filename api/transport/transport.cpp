// SPDX-License-Identifier: MIT
// Transport selection from the ZOL_DEVICE setting.
#include "transport/transport.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "camera.h"

namespace zol::transport {

// Turns the ZOL_DEVICE setting into transports, camera keys and listings, and holds the helpers
// that word or look up why a camera cannot be opened. splitSelections cuts the setting at each
// ';'. makeTransport and cameraKey take one of the resulting selections, while listCameras takes
// the whole setting and splits it itself. makeTransport and listCameras explain a malformed
// selection through their error string; cameraKey has no way to report one, so it relies on a
// selection that is well formed.
bool diagnosticsWanted() {
    const char* diag = std::getenv("ZOL_DIAG");
    return diag && *diag && std::strcmp(diag, "0") != 0;
}

std::string cameraInUseMessage(long holder) {
    std::string text = "camera in use by another program";
    if (holder > 0) text += " (process " + std::to_string(holder) + ")";
    return text;
}

// Compares every open descriptor of the other processes with the target. stat follows the links
// under /proc/PID/fd, so the match is on file identity and a different path to the same node is
// found too. The first match ends both loops.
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
        // Only names that are wholly a positive number are processes: "1234" passes, "self"
        // converts to 0, and "12ab" stops at the 'a'.
        if (pid <= 0 || *end != '\0' || pid == self) continue;
        const std::string fds = std::string("/proc/") + entry->d_name + "/fd";
        DIR* dir = ::opendir(fds.c_str());
        // The process may have ended since the entry was read, or belong to another user; the
        // search goes on with the next one.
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

namespace {

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

void explainUnknown(const std::string& selection, std::string* error) {
    if (error)
        *error = "ZOL_DEVICE: unknown device selection \"" + selection +
                 "\" (expected usb, usb:serial=SN, usb:path=BUS-PORT[.PORT...], sim or sim:KEY=VALUE,...)";
}

}  // namespace

std::unique_ptr<Transport> makeTransport(const std::string& selection, std::string* error) {
    if (selection.empty() || selection == "usb" || startsWith(selection, "usb:"))
        return makeUsbTransport(selection, error);
    if (selection == "none") return makeNoCameraTransport();
    if (selection == "sim") return makeSimTransport("", error);
    // The simulated backend gets only the text after the colon, "serial=SIM0001" from
    // "sim:serial=SIM0001", whereas the USB backend gets its selection with the prefix.
    if (startsWith(selection, "sim:")) return makeSimTransport(selection.substr(4), error);
    explainUnknown(selection, error);
    return nullptr;
}

std::vector<std::string> splitSelections(const std::string& setting) {
    std::vector<std::string> parts;
    size_t begin = 0;
    for (;;) {
        const size_t end = setting.find(';', begin);
        // "a;;b" is cut into "a", an empty part and "b", of which the first and last are kept.
        std::string part = setting.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        // An empty selection beside others (a stray ';') names nothing.
        if (!part.empty()) parts.push_back(std::move(part));
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    // An empty setting, or one of only ';', becomes one empty selection, so the result has at
    // least one element and callers may take the first.
    if (parts.empty()) parts.emplace_back();
    return parts;
}

std::string cameraKey(const std::string& selection) {
    if (selection == "none") return "";
    if (selection == "sim" || startsWith(selection, "sim:")) {
        camsim::Options options;
        if (selection != "sim") camsim::parseOptions(selection.substr(4), &options, nullptr);
        // Only the serial enters the key, so selections that differ in other options but share a
        // serial name the same camera.
        return std::string(kSimCameraPath) + ":" + options.serial;
    }
    if (startsWith(selection, "usb:")) return selection;
    return "usb";
}

namespace {

bool listOne(const std::string& selection, std::vector<CameraListing>* cameras, std::string* error) {
    if (selection.empty() || selection == "usb" || startsWith(selection, "usb:")) {
        // A selection that could never find a camera is still reported as such.
        if (!makeUsbTransport(selection, error)) return false;
        return listUsbCameras(cameras, error);
    }
    if (selection == "none") return true;
    if (selection == "sim" || startsWith(selection, "sim:")) {
        camsim::Options options;
        std::string why;
        if (selection != "sim" && !camsim::parseOptions(selection.substr(4), &options, &why)) {
            if (error) *error = "ZOL_DEVICE: " + why;
            return false;
        }
        // Unplugged (present=PATH without PATH), it is not listed.
        struct stat st{};
        // A stat that fails for whatever reason counts as unplugged, which is an empty listing and
        // not an error.
        if (!options.presentPath.empty() && ::stat(options.presentPath.c_str(), &st) != 0) return true;
        cameras->push_back({options.serial, kSimCameraPath});
        return true;
    }
    explainUnknown(selection, error);
    return false;
}

}  // namespace

// Selections are handled in order and the first malformed one ends the call; cameras added by
// earlier ones stay in the list.
bool listCameras(const std::string& setting, std::vector<CameraListing>* cameras, std::string* error) {
    const std::vector<std::string> selections = splitSelections(setting);
    bool usbListed = false;
    for (const std::string& selection : selections) {
        // Several selections of USB cameras list the USB cameras once.
        const bool usb = selection.empty() || selection == "usb" || startsWith(selection, "usb:");
        std::vector<CameraListing> found;
        // This runs even when the USB cameras are already listed, so a malformed later USB
        // selection still makes the call fail.
        if (!listOne(selection, &found, error)) return false;
        if (usb && usbListed) continue;
        usbListed = usbListed || usb;
        for (auto& camera : found) {
            // Serial and path must both match: "sim:serial=A;sim:serial=A" lists one camera, while
            // two USB cameras without serials stay apart by their paths.
            const bool listed = std::any_of(cameras->begin(), cameras->end(), [&](const CameraListing& c) {
                return c.serial == camera.serial && c.path == camera.path;
            });
            if (!listed) cameras->push_back(std::move(camera));
        }
    }
    return true;
}

}  // namespace zol::transport
