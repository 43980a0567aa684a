// SPDX-License-Identifier: MIT
// What every zolctl subcommand shares: its row in the command table, the
// exit codes, the camera session and the stop request of SIGINT/SIGTERM/SIGHUP.
//
// A subcommand is a function `int name(const Invocation&)` in the file of its
// family (stream_commands.cpp, parameter_commands.cpp, ...) and one row in
// command_table.cpp. It checks its arguments first, answering usage() for a
// wrong one, and only then calls openCamera(), so that a usage error never
// reaches the camera.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace zolctl {

enum ExitCode : int {
    kSuccess = 0,
    kCameraError = 1,  // no camera, a failed camera call, a file that could not be written or repaired
    kUsageError = 2,   // wrong arguments or input; nothing was sent to the camera
};

struct Invocation;

struct Command {
    const char* name;
    const char* synopsis;  // the arguments, as the usage line shows them
    const char* summary;   // one line for `zolctl --help`
    const char* details;   // more for `zolctl NAME --help`; may be empty
    int (*run)(const Invocation&);
};

struct Invocation {
    const Command& command;
    std::vector<std::string> args;  // after the subcommand's name

    // Tells what is wrong and how the command is used, on standard error;
    // answers kUsageError.
    int usage(const std::string& problem) const;
};

// Every subcommand, in the order `zolctl --help` lists them.
std::span<const Command> commands();

// How long a command waits for the camera to connect.
inline constexpr int kConnectWaitMs = 3000;

// Starts the library (once) and waits up to kConnectWaitMs for the camera;
// false, told on standard error, when none connected or a stop was requested.
bool openCamera();
// Ends the library if openCamera started it.
void closeCamera();
// True while the library has the camera connected.
bool cameraConnected();

// True once SIGINT, SIGTERM or SIGHUP arrived: long commands end in order.
bool stopRequested();

// Called by a command before it writes a file: a write to a pipe whose
// reader has gone then fails (EPIPE) and is reported like any failed write,
// instead of SIGPIPE ending zolctl in the middle of the file.
void ignoreBrokenPipes();

// A message on standard error, "zolctl: " first.
void complain(const std::string& message);

// When real cameras were looked for (ZOL_DEVICE unset or "usb"), tells on
// standard error that ZOL_DEVICE=sim selects the simulated camera.
void hintSimulatedCamera();

}  // namespace zolctl
