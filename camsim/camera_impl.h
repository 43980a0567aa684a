// SPDX-License-Identifier: MIT
// The simulated camera's inner state, shared by the files that make up the
// device model: request dispatch (control_requests.cpp), registers
// (camera_registers.cpp), EEPROM set-up and flushing (eeprom_setup.cpp),
// presence (presence.cpp), automatic controls (automatic_controls.cpp), the
// frame thread (frame_thread.cpp) and fault injection (fault_injection.cpp).
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera.h"
#include "eeprom.h"
#include "image_pipeline.h"
#include "protocol/camera_protocol.h"
#include "state_lock.h"

namespace camsim {

using Clock = std::chrono::steady_clock;

// Sensor-head EEPROM layout.
constexpr uint32_t kCisSerial = 0x10;
constexpr uint32_t kCisUseCount = 0x20;
constexpr uint32_t kCisUseLimit = 0x24;
constexpr uint32_t kCisFpnGain = 0x28;
constexpr uint32_t kCisDpTable0 = 0x200;
constexpr uint32_t kCisDpTable1 = 0x400;
constexpr uint32_t kCisFpnTable = 0x2000;
constexpr char kSimSerial[15] = "SIM-0000000001";

// How long after an EEPROM write its image file is written.
constexpr auto kFlushDelay = std::chrono::milliseconds(100);

struct Camera::Impl {
    explicit Impl(const Options& o);
    ~Impl();

    // ---- state, all under m ----
    Options opt;
    mutable std::mutex m;
    std::condition_variable wake;      // frame thread
    std::condition_variable readIdle;  // cancelRead waiting for an in-flight read

    bool plugged = true;
    bool wasPresent = false;
    uint64_t connection = 0;
    uint64_t nextConnection = 1;

    int fps = 60;
    bool stalled = false;
    int stepCredit = 0;
    int shortFrames = 0;
    int corruptFrames = 0;
    int failNext = 0;
    int unplugAfter = 0;  // > 0: unplugged once that many more transfers are answered
    std::bitset<256> failCodes;
    Scene scene = Scene::Moving;

    std::vector<uint16_t> page0;
    std::map<uint16_t, std::vector<uint16_t>> otherPages;
    ImagePipeline::TableVersions tableVersions;
    std::array<uint8_t, zolprotocol::kChangeBitBytes> changeBits{};
    uint8_t dataFormat = 0;
    std::array<std::array<uint8_t, zolprotocol::kStatusEntryBytes>, 8> statusEntries{};
    std::array<uint8_t, 256> i2cRegs{};
    uint8_t i2cPointer = 0;

    Eeprom eeprom[2];
    Clock::duration busyTime = std::chrono::milliseconds(2);
    Clock::time_point flushDue{};
    std::string registerFile;  // page 0, two bytes per register, high byte first; empty = none
    bool registersDirty = false;
    // The state folder is this camera's to read and write: its lock is held
    // (or there is no folder). Another program's camera may hold it; this one
    // then writes nothing there and reads it afresh once it has the lock.
    StateFolderLock folderLock;
    bool ownsFolder = false;

    // automatic controls
    bool agcSettled = false;
    bool alcSettled = false;
    int awbFrames = -1;  // -1 idle, else frames since the one-push started

    struct Read {
        uint8_t* buffer;
        uint32_t size;
        ReadCompletion done;
        uint64_t connection;
    };
    bool hasPending = false;
    Read pending{};
    Clock::time_point pendingSince{};  // when the queued read was submitted
    Clock::duration cancelledAge{};    // how long the last cancelled read had been queued
    bool inFlight = false;
    std::vector<uint8_t> last;
    Clock::time_point started = Clock::now();
    uint32_t sequence = 0;

    bool stop = false;
    std::thread thread;

    std::atomic<uint32_t> framesSent{0};
    std::atomic<uint32_t> controlCount{0};
    std::atomic<uint32_t> cancelled{0};

    // frame thread only
    ImagePipeline pipeline;
    std::vector<uint8_t> work;

    // ---- helpers (m held) ----
    bool presentLocked();
    // Ends the connection and takes the queued read, whose completion the
    // caller runs (with ok = false) after releasing m.
    bool updatePresenceLocked(Read* failed);
    void setChangedLocked(uint16_t address, uint16_t value);
    void writeRegisterLocked(uint16_t page, uint16_t address, uint16_t value);
    uint16_t readRegisterLocked(uint16_t page, uint16_t address) const;
    void updateLimitFlagLocked();
    // The page-0 registers and sensor registers as the camera powers up.
    void powerUpRegisters();
    // Page 0 as the state folder keeps it (a camera that stayed powered
    // between two programs), over the power-up values.
    // True when the register file was read.
    bool loadRegisters();
    // Takes the state folder's lock when this camera does not hold it yet;
    // false with the holder's process id (0 unknown) when another program has it.
    bool claimFolderLocked(long* holder);
    // The state folder as another program left it: EEPROM images and
    // registers read again over what this camera held in memory.
    void reloadStateLocked();
    // A page-0 register changed: schedule writing the register file.
    void registersChangedLocked();
    // Anything to write to the state folder.
    bool stateDirtyLocked() const;
    void initEeproms();
    // Loads one chip's image file; refuses (with a message) one that is not a regular file.
    bool loadEeprom(Eeprom& e, const char* name);
    bool dispatchLocked(const Setup& s, uint8_t* data, uint32_t* transferred);
    bool controlLocked(uint64_t conn, bool checkConnection, const Setup& s, uint8_t* data, uint32_t* transferred);
    void runControlsLocked(const ImagePipeline::Stats& st);
    bool submitLocked(uint64_t conn, bool checkConnection, uint8_t* buffer, uint32_t size, ReadCompletion done);

    void run();
    // Writes what changed (EEPROM images, registers) to the state folder.
    void flushState(bool force);
};

}  // namespace camsim
