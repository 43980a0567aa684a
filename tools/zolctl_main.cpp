// SPDX-License-Identifier: MIT
// zolctl: the camera from the command line and from scripts, through the
// public device library. `zolctl --help` lists the subcommands.
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "ZOL_API.h"
#include "ZOL_API_cameras.h"
#include "zolctl_command.h"

namespace zolctl {
namespace {

// volatile sig_atomic_t is the type a signal handler may portably write; everything else polls it
// through stopRequested().
volatile sig_atomic_t stopSignal = 0;
// Pairs ZOL_Init with ZOL_Term: set by openCamera, cleared by closeCamera, so a command that never
// opened the camera ends nothing.
bool libraryStarted = false;

void onStopSignal(int) { stopSignal = 1; }

// SIGINT, SIGTERM and SIGHUP (the terminal closed) ask for an orderly end;
// a second one ends at once.
void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // The first delivery puts the default action back, which is what lets a repeated signal kill a
    // command that is stuck.
    action.sa_flags = static_cast<int>(SA_RESETHAND);  // an unsigned constant in glibc
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

// The caller picks the stream: standard output when help was asked for, standard error when the
// command is missing.
void printSummary(FILE* out) {
    std::fprintf(out, "usage: zolctl COMMAND [ARGUMENTS]   (zolctl COMMAND --help for more)\n\ncommands:\n");
    for (const Command& c : commands()) {
        const std::string call = std::string(c.name) + (*c.synopsis ? " " : "") + c.synopsis;
        // "dump FILE" has 9 characters and is padded to 34. A longer call gets a line of its own,
        // and its summary goes below in the same column.
        if (call.size() > 34)
            std::fprintf(out, "  %s\n  %-34s %s\n", call.c_str(), "", c.summary);
        else
            std::fprintf(out, "  %-34s %s\n", call.c_str(), c.summary);
    }
    std::fprintf(out,
                 "\noptions:\n"
                 "  -h, --help [COMMAND]               this summary, or one command's usage and details\n"
                 "  --version                          the version of zolctl\n"
                 "\nexit codes:\n"
                 "  0                                  success\n"
                 "  1                                  camera error\n"
                 "  2                                  usage error (nothing sent to the camera)\n"
                 "\nenvironment:\n"
                 "  ZOL_DEVICE                         the camera: unset or usb for the first one found,\n"
                 "                                     usb:serial=SN or usb:path=BUS-PORT[.PORT...] for one of\n"
                 "                                     several (see zolctl cameras), sim for the simulated one;\n"
                 "                                     see zol-api(7)\n"
                 "  ZOL_TRACE=FILE                     logs the control transfers\n");
}

void printCommandHelp(const Command& c) {
    std::printf("usage: zolctl %s%s%s\n%s\n", c.name, *c.synopsis ? " " : "", c.synopsis, c.summary);
    if (*c.details) std::printf("\n%s\n", c.details);
}

// Matches the whole name, case included. The result points into the command table and is null for
// an unknown name.
const Command* findCommand(const std::string& name) {
    for (const Command& c : commands())
        if (name == c.name) return &c;
    return nullptr;
}

bool asksForHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// The exit code once everything is printed: a success whose standard output
// could not be written (a full disk, a closed pipe) is a failure, and said.
int finished(int result) {
    // The error flag of stdout may stem from an earlier write, when errno would hold something
    // unrelated. Cleared first, errno names a cause only if this flush set it.
    errno = 0;
    const bool lost = std::fflush(stdout) != 0 || std::ferror(stdout);
    // A command that already failed keeps its own exit code and message.
    if (!lost || result != kSuccess) return result;
    complain("standard output could not be written" +
             (errno != 0 ? " (" + std::string(std::strerror(errno)) + ")" : std::string()));
    return kCameraError;
}

}  // namespace

// Returns the exit code so that a command can report and leave in one statement.
int Invocation::usage(const std::string& problem) const {
    complain(problem);
    std::fprintf(stderr, "usage: zolctl %s%s%s\n", command.name, *command.synopsis ? " " : "", command.synopsis);
    return kUsageError;
}

// Polls every 5 ms until connected, stopped or out of time. The library is started only on the
// first call. The connection is tested before the deadline, so a camera that is ready at once is
// found without sleeping.
bool openCamera() {
    if (!libraryStarted) {
        ZOL_Init();
        libraryStarted = true;
    }
    // The steady clock keeps the deadline right if the system time is changed meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectWaitMs);
    while (!stopRequested()) {
        if (cameraConnected()) return true;
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Asked before the reasons for a missing camera, so that an interrupted wait is not reported
    // as one.
    if (stopRequested()) {
        complain("stopped before the camera connected");
        return false;
    }
    // What keeps the library from a camera it found (another program
    // holding it, a device this user may not open), else that there is none.
    char reason[1024];
    if (ZOL_GetNoCameraReason(reason, sizeof reason) > 0) {
        complain(reason);
        return false;
    }
    complain("no camera connected");
    hintSimulatedCamera();
    return false;
}

void hintSimulatedCamera() {
    // Real cameras were looked for: the simulated one may be what was meant.
    const char* device = std::getenv("ZOL_DEVICE");
    // A value such as usb:serial=SN names one particular camera, so it gets no hint.
    if (!device || !*device || std::strcmp(device, "usb") == 0)
        complain("ZOL_DEVICE=sim selects the simulated camera");
}

bool cameraConnected() {
    int status = 0;
    // Both the call must succeed and bit 0 be set; other bits are ignored, so a status of 3 counts
    // as connected and 2 does not.
    return ZOL_GetStatus(&status) == 0 && (status & 1);
}

void closeCamera() {
    if (!libraryStarted) return;
    ZOL_Term();
    libraryStarted = false;
}

bool stopRequested() { return stopSignal != 0; }

// Holds for the whole process from here on, so the last flush in finished() also gets an error
// instead of the signal.
void ignoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

void complain(const std::string& message) { std::fprintf(stderr, "zolctl: %s\n", message.c_str()); }

}  // namespace zolctl

int main(int argc, char** argv) {
    using namespace zolctl;
    if (argc < 2) {
        printSummary(stderr);
        return kUsageError;
    }
    const std::string name = argv[1];
    if (asksForHelp(name) || name == "help") {
        // An unknown name after help falls back to the summary and still succeeds.
        const Command* about = argc > 2 ? findCommand(argv[2]) : nullptr;
        if (about)
            printCommandHelp(*about);
        else
            printSummary(stdout);
        return finished(kSuccess);
    }
    if (name == "--version") {
        // The std::string makes this compare the text, not two pointers.
        if (std::string(ZOLCTL_VERSION) == ZOL_LIBRARY_VERSION)
            std::printf("zolctl %s\n", ZOLCTL_VERSION);
        else
            std::printf("zolctl %s (library %s)\n", ZOLCTL_VERSION, ZOL_LIBRARY_VERSION);
        return finished(kSuccess);
    }
    const Command* command = findCommand(name);
    if (!command) {
        complain("unknown command '" + name + "'; see zolctl --help");
        return kUsageError;
    }
    // The arguments start after the subcommand's name; with argc 2 both ends meet and the list is
    // empty.
    Invocation invocation{*command, {argv + 2, argv + argc}};
    for (const std::string& arg : invocation.args)
        if (asksForHelp(arg)) {
            // A help option anywhere among the arguments wins before run is called, so the camera
            // is not opened.
            printCommandHelp(*command);
            return finished(kSuccess);
        }
    catchStopSignals();
    const int result = command->run(invocation);
    // Reached after success and failure alike, because commands return their code instead of
    // exiting.
    closeCamera();
    return finished(result);
}
