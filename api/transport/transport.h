// SPDX-License-Identifier: MIT
// The transport under the device library: how the camera is found, opened and
// talked to. One backend per kind of camera (the simulated camera, libusb).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zol::transport {

enum class PipeType { Control, Isochronous, Bulk, Interrupt };

struct PipeInfo {
    PipeType type;
    uint8_t id;  // endpoint address; bit 7 set = IN
};

struct SetupPacket {
    uint8_t bmRequestType;
    uint8_t bRequest;
    uint16_t wValue;
    uint16_t wIndex;
    uint16_t wLength;
};

enum class ReadWait {
    Completed,  // the read finished; *bytes holds the count (may be 0)
    Pending,    // the wait ended (timeout or interruptWait) with the read still outstanding
    Failed,     // the read ended in an error; nothing usable in the buffer
};

// An open camera. Every method may be called from any thread; the library keeps
// the object alive (shared ownership) for the duration of each call.
class Device {
public:
    virtual ~Device() = default;

    // Device speed query; its value is not used, only success.
    virtual bool querySpeed() = 0;
    // Interface 0, alternate setting 0: the pipes of its endpoints, in order.
    virtual bool queryInterface(std::vector<PipeInfo>* pipes) = 0;

    // One synchronous control transfer with a bounded timeout. For IN requests
    // `data` receives up to wLength bytes; `*transferred` gets the count.
    // Returns false when the transfer failed (stall, timeout, device gone).
    virtual bool controlTransfer(const SetupPacket& setup, uint8_t* data, uint32_t* transferred) = 0;

    // Starts one asynchronous read of up to `size` bytes from bulk IN `pipe`.
    // Returns false when the read could not be started. At most one read is
    // outstanding at a time.
    virtual bool startBulkRead(uint8_t pipe, uint8_t* buffer, uint32_t size) = 0;
    // Sleeps until the outstanding read completes, `timeout` passes, or
    // interruptWait() is called. Never spins.
    virtual ReadWait waitBulkRead(std::chrono::milliseconds timeout, uint32_t* bytes) = 0;
    // Wakes a thread sleeping in waitBulkRead at once (thread-safe). The wake-up
    // is latched: if no thread is waiting, the next waitBulkRead returns Pending
    // at once (and consumes it), so a stop request is never lost.
    virtual void interruptWait() = 0;
    // Cancels the outstanding read on `pipe`. When it returns, the transport no
    // longer touches the buffer of that read.
    virtual void abortPipe(uint8_t pipe) = 0;
};

// Why a camera that is there could not be opened, in words for the user.
enum class NoCameraCode { None = 0, InUse = 1, Denied = 2 };
struct NoCameraReason {
    NoCameraCode code = NoCameraCode::None;
    std::string text;  // one or more lines, without a final newline
};

// What opening a camera came to: open; a camera whose interface could not
// be set up; or none that can be opened now (absent, or held by another
// program: tried again later).
enum class OpenResult { Opened, SetupFailed, NoCamera };

class Transport {
public:
    virtual ~Transport() = default;

    // Number of present camera interfaces; 0 when there is none. Called every 50 ms.
    virtual int presentCount() = 0;
    // Opens the first present camera. When Opened, `*device` is the open
    // camera and `*path` names it (at most 255 characters are kept by the
    // caller).
    virtual OpenResult openFirst(std::unique_ptr<Device>* device, std::string* path) = 0;
    // Why the last openFirst that answered NoCamera opened nothing though a camera
    // may be there (None when none is there). Called on the thread that
    // calls openFirst.
    virtual NoCameraReason whyNoCamera() const { return {}; }
};

// True when the program asked for the library's diagnostics on standard
// error: ZOL_DIAG set, not empty and not "0".
bool diagnosticsWanted();

// What a transport says (with diagnostics) when the camera is held by another
// program: "camera in use by another program", with its process id when
// `holder` names one (> 0).
std::string cameraInUseMessage(long holder);

// The process other than this one that has `path` open, or 0 when none can
// be found (another user's processes cannot be looked into).
long processHolding(const std::string& path);

// Builds the transport named by a selection string (the ZOL_DEVICE setting):
// empty or "usb" = real cameras, "usb:serial=SN" / "usb:path=BUS-PORT[.PORT...]"
// = only that real camera, "sim" or "sim:KEY=VALUE,..." = the simulated
// camera. On a malformed selection returns nullptr and explains it in *error.
std::unique_ptr<Transport> makeTransport(const std::string& selection, std::string* error);

// ZOL_DEVICE may name several cameras, separated by ';' (for example
// "sim:serial=SIM0001;sim:serial=SIM0002"): a listing shows every one of
// them, the flat library uses the first. One selection string per camera,
// taken as it stands; a string without ';' is one selection.
std::vector<std::string> splitSelections(const std::string& setting);

// Which camera a well-formed selection string names, as a key that is the
// same for every string naming that camera: "sim:SERIAL" for a simulated
// camera, "usb:serial=SN" or "usb:path=PATH" for a chosen USB camera, "usb"
// for the first USB camera found, "" for "none" (no camera).
std::string cameraKey(const std::string& selection);

// A connected camera as a listing shows it.
struct CameraListing {
    std::string serial;  // its serial-number string; empty when it has none
    std::string path;    // where it is: "BUS-PORT[.PORT...]", or "sim"
};

// The cameras of the kind a selection string names, whichever one it picks:
// every real camera for "usb..." (none when the device list cannot be had),
// the simulated camera for "sim...", none for "none". On a malformed
// selection returns false and explains it in *error.
bool listCameras(const std::string& selection, std::vector<CameraListing>* cameras, std::string* error);

// Backend factories (each in its own file). The USB transport takes the
// whole selection: "" or "usb" (the first camera found) or "usb:...".
std::unique_ptr<Transport> makeSimTransport(const std::string& options, std::string* error);
std::unique_ptr<Transport> makeUsbTransport(const std::string& selection, std::string* error);
// Appends the real cameras present now, in the order the transport tries
// them (usb_transport.cpp); false with *error on a malformed ZOL_USB_ID.
bool listUsbCameras(std::vector<CameraListing>* cameras, std::string* error);

// How a listing shows where a simulated camera is (its serial is its own).
inline constexpr char kSimCameraPath[] = "sim";
// Never finds a camera (selection "none").
std::unique_ptr<Transport> makeNoCameraTransport();

}  // namespace zol::transport
