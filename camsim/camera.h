// SPDX-License-Identifier: MIT
// The simulated ZOL camera: a device model answering the camera's vendor
// requests and streaming frames, with a control API for tests and demos.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scene.h"

namespace camsim {

struct Options {
    int fps = 60;                                             // frames per second
    enum class Head { Init, Blank, None } head = Head::Init;  // sensor-head EEPROM
    std::string presentPath;                                  // non-empty: plugged in only while this path exists
    std::string stateDir;           // non-empty: both EEPROM images and page 0 persist as files here,
                                    // used by one program at a time (see openConnection)
    uint16_t fpgaVersion = 0x0123;  // FPGA version word (register 255)
    Scene scene = Scene::Moving;    // the picture in front of the lens (setScene changes it)
    bool sceneStill = false;        // the scene stands still at its first step (every frame alike)
    std::string serial = "SIM0001";  // the serial-number string it is listed and selected by
};

// The longest serial-number string a simulated camera takes.
inline constexpr size_t kSerialLimit = 32;

// Parses "KEY=VALUE,..." (fps, head, present, state, fpga, scene, serial). Returns false and
// explains the fault in *error for an unknown key, a malformed value or a
// state folder that cannot be created (a missing one is created).
bool parseOptions(const std::string& text, Options* out, std::string* error);

struct Setup {
    uint8_t bmRequestType;
    uint8_t bRequest;
    uint16_t wValue;
    uint16_t wIndex;
    uint16_t wLength;
};

// Completion of a bulk read: ok = false when the read failed or was cancelled.
using ReadCompletion = std::function<void(bool ok, uint32_t bytes)>;

class Camera {
public:
    explicit Camera(const Options& options);
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    const Options& options() const;

    // ---- USB side (what the host sees) ----
    // Plugged in (and, with presentPath, the path exists).
    bool present() const;
    // A new connection begins (the host opened the device). Returns false when
    // the camera is not present.
    bool open();
    // One control transfer; false = stall/failure. IN requests write up to
    // wLength bytes into data and report the count in *transferred.
    bool control(const Setup& setup, uint8_t* data, uint32_t* transferred);
    // Queues one bulk read of up to `size` bytes; the next frame completes it
    // (called on the camera's own thread). Returns false when it cannot start.
    bool submitRead(uint8_t* buffer, uint32_t size, ReadCompletion done);
    // Cancels a queued read; when this returns the buffer is no longer touched
    // and the completion has run (with ok = false) or will never run.
    void cancelRead();

    // Connection-checked forms for the transport: a connection is the id that
    // openConnection() returned (0 = the camera is not present). It ends when
    // the camera goes away, so a host holding an old id sees every call fail
    // even after the camera came back.
    // With a state folder, the camera is one program's at a time: while
    // another program's camera holds the folder, the open is refused and
    // *inUseBy gets that program's process id (-1 when it cannot be told).
    uint64_t openConnection(long* inUseBy = nullptr);
    bool connected(uint64_t connection) const;
    bool control(uint64_t connection, const Setup& setup, uint8_t* data, uint32_t* transferred);
    bool submitRead(uint64_t connection, uint8_t* buffer, uint32_t size, ReadCompletion done);

    // ---- control API for tests and demos ----
    void plug();
    void unplug();
    void setFps(int fps);
    void stallStream(bool stalled);   // no frames while stalled
    void stepFrames(int count);       // while stalled: let `count` more frames out
    void sendShortFrames(int count);  // the next `count` frames are cut short
    void corruptFrames(int count);    // the next `count` frames have bad timing words
    void failNextTransfers(int count);
    // The cable is pulled right after the camera has answered `count` more
    // control transfers (0 cancels).
    void unplugAfterTransfers(int count);       // the next `count` control transfers stall
    void failRequest(uint8_t code, bool fail);  // every transfer with this bRequest stalls
    // EEPROM states as the status reports them: 0 ready, 1 busy, 2 error, 3 absent.
    // which: 0 = FX2 EEPROM, 1 = CIS EEPROM. State 1 stays busy until set to 0.
    void setEepromState(int which, int state);
    // How long each EEPROM write keeps the EEPROM busy (default 2 ms).
    void setEepromBusyTime(int milliseconds);
    // After each write an EEPROM also stays busy until this many status reads
    // have reported it busy: a busy period that does not depend on timing.
    void setEepromBusyPolls(int polls);
    // The camera changes page-0 register `address` by itself (as its automatic
    // controls do): the value is stored and, for registers 0..47, its change bit set.
    void changeRegister(uint16_t address, uint16_t value);
    void setScene(Scene scene);

    uint32_t framesSent() const;                  // frames completed since construction
    uint32_t controlTransfers() const;            // control transfers seen since construction
    uint32_t eepromBusyReports(int which) const;  // status reads that reported this EEPROM busy
    uint32_t readsCancelled() const;              // queued reads ended by cancelRead()
    // How long the read that cancelRead() last ended had been queued: the
    // host's own give-up time, measured on the camera's side.
    std::chrono::milliseconds lastCancelledReadAge() const;
    // The bytes of the last frame sent (as many as were sent); empty before the first.
    std::vector<uint8_t> lastFrame() const;
    // The sequence number the camera stamps into the hidden top boundary row of
    // every frame (counts all frames made since construction, from 1).
    static uint32_t frameSequence(const uint8_t* frame);

    // Direct access to the device model (tests).
    uint16_t reg(uint16_t page, uint16_t address) const;
    void setReg(uint16_t page, uint16_t address, uint16_t value);
    uint8_t eepromByte(int which, uint32_t address) const;
    void setEepromByte(int which, uint32_t address, uint8_t value);

private:
    bool control(uint64_t connection, bool checkConnection, const Setup& setup, uint8_t* data, uint32_t* transferred);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace camsim
