// SPDX-License-Identifier: MIT
// The commands on the camera's connection and frame stream: status, stream, dump.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "ZOL_API.h"
#include "common/file_replacement.h"
#include "frame_source.h"
#include "zolctl_command.h"

namespace zolctl {

// Only the wait for a connection decides between the two outcomes here. The API version is printed
// before that result is looked at, so it appears even when no camera answered.
int statusCommand(const Invocation& call) {
    if (!call.args.empty()) return call.usage("status takes no arguments");
    // The library knows its version once it has started, camera or not.
    const bool connected = openCamera();
    unsigned version = 0;
    ZOL_GetVersion(&version);
    // Each byte of the version is one part, the highest first: 0x01020304 prints as 1.2.3.4.
    std::printf("API Version %u.%u.%u.%u\n", version >> 24, (version >> 16) & 0xFF, (version >> 8) & 0xFF,
                version & 0xFF);
    if (!connected) {
        std::printf("Camera: not connected\n");
        return kCameraError;
    }
    std::printf("Camera: connected\n");
    unsigned char info[48] = {};
    if (ZOL_GetDevInfo(sizeof info, info) == 0)
        std::printf("Firmware Ver. : %d.%d\n", info[2], info[3]);
    else
        std::printf("Firmware Ver. : (read failed)\n");
    unsigned char st[16] = {};
    if (ZOL_GetDevStatus(sizeof st, st) == 0) {
        std::printf("Status:");
        for (unsigned char b : st) std::printf(" %02X", b);
        std::printf("\n  data format %d, FX2 EEPROM %d, CIS EEPROM %d (0 ready, 1 busy, 2 error, 3 absent)\n", st[1],
                    st[3], st[4]);
    } else {
        std::printf("Status: (read failed)\n");
    }
    return kSuccess;
}

// Prints one line per interval of at least a second until a stop is requested. shown, valid and
// invalid count the frames read since the previous line, while the camera figure comes from the
// difference of the frame index and so includes frames this loop did not read.
int streamCommand(const Invocation& call) {
    if (!call.args.empty()) return call.usage("stream takes no arguments");
    if (!openCamera()) return kCameraError;
    FrameSource frames;
    unsigned shown = 0, valid = 0, invalid = 0;
    int indexAtTick = 0;
    bool haveTick = false;
    auto tick = std::chrono::steady_clock::now();
    while (!stopRequested()) {
        // The result of the wait is not used: readNew decides whether there is a frame to count,
        // and the clock check below runs either way, so lines keep coming when no frames do.
        frames.waitSignal(1000);
        if (frames.readNew()) {
            ++shown;
            (frameValid(frames.frame(), frames.length()) ? valid : invalid)++;
        }
        auto now = std::chrono::steady_clock::now();
        if (now - tick >= std::chrono::seconds(1)) {
            int connected = 0;
            ZOL_GetStatus(&connected);
            // Read once, so that the same value ends this interval and starts the next.
            const int index = frames.index();
            // With 100 at the last tick and 127 now, 27 frames passed. After a restart at 5 the
            // difference is -95, and 5 is taken instead. The first line has no earlier tick and
            // shows the index itself.
            int usb = haveTick ? index - indexAtTick : index;
            if (usb < 0) usb = index;  // the counter restarted after a reconnect
            std::printf("%s  fps read:%u camera:%d  valid:%u invalid:%u\n", connected ? "connected" : "no camera",
                        shown, usb, valid, invalid);
            // Output to a pipe or file is block buffered; without the flush a reader would get the
            // lines late and in bunches.
            std::fflush(stdout);
            shown = valid = invalid = 0;
            indexAtTick = index;
            haveTick = true;
            tick = now;
        }
    }
    return kSuccess;
}

int dumpCommand(const Invocation& call) {
    if (call.args.size() != 1) return call.usage("dump takes one FILE");
    const std::string& path = call.args[0];
    if (!openCamera()) return kCameraError;
    FrameSource frames;
    if (!frames.nextValid(kConnectWaitMs)) {
        complain(stopRequested() ? "stopped before a frame came" : "no valid frame came");
        return kCameraError;
    }
    ignoreBrokenPipes();
    // A view, not a copy: frames must stay alive and unread until the bytes are written.
    const std::string_view bytes(reinterpret_cast<const char*>(frames.frame()), frames.length());
    if (path == "-") {
        errno = 0;
        // fwrite may only have filled the buffer, so the flush is needed to learn of a failed
        // write.
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
            complain("standard output could not be written" +
                     (errno != 0 ? " (" + std::string(std::strerror(errno)) + ")" : std::string()));
            return kCameraError;
        }
        return kSuccess;
    }
    // An existing file is replaced only by a complete frame.
    std::string why;
    if (!zolcommon::FileReplacement::replace(path, bytes, &why)) {
        complain(why);
        return kCameraError;
    }
    return kSuccess;
}

}  // namespace zolctl
