// The simulated camera: vendor requests, registers, EEPROMs, status with
// change bits, the frame thread with its automatic controls, fault injection.
#include "camera.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "eeprom.h"
#include "frame_layout.h"
#include "image_pipeline.h"
#include "registers.h"

namespace camsim {
namespace {

using Clock = std::chrono::steady_clock;

// Vendor request codes.
enum : uint8_t {
    GET_DEV_INFO = 0x10,
    GET_DEV_FORMAT_INFO = 0x11,
    GET_DEV_STATUS = 0x12,
    SET_DEV_STATUS = 0x13,
    I2C_READ = 0x14,
    I2C_WRITE = 0x15,
    FLASH_READ = 0x16,
    FLASH_WRITE = 0x17,
    DEVICE_READ = 0x18,
    DEVICE_WRITE = 0x19,
};

constexpr uint8_t kRequestIn = 0xC0;
constexpr uint8_t kRequestOut = 0x40;
constexpr uint32_t kMaxControlData = 4096;  // the controller's request buffer
constexpr uint8_t kFirmwareMajor = 1;
constexpr uint8_t kFirmwareMinor = 5;
constexpr uint8_t kSensorI2cAddress = 0x58;

// Sensor-head EEPROM layout.
constexpr uint32_t kCisSerial = 0x10;
constexpr uint32_t kCisUseCount = 0x20;
constexpr uint32_t kCisUseLimit = 0x24;
constexpr uint32_t kCisFpnGain = 0x28;
constexpr uint32_t kCisDpTable0 = 0x200;
constexpr uint32_t kCisDpTable1 = 0x400;
constexpr uint32_t kCisFpnTable = 0x2000;
constexpr char kSimSerial[15] = "SIM-0000000001";

// Whether files can be created in `folder` (tried, not guessed from the mode
// bits); explains why not in *reason.
bool folderWritable(const std::string& folder, std::string* reason) {
    std::string probe = (std::filesystem::path(folder) / ".camsim-probe-XXXXXX").string();
    int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        *reason = std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

constexpr auto kPresenceCheck = std::chrono::milliseconds(20);
constexpr auto kFlushDelay = std::chrono::milliseconds(100);

}  // namespace

struct Camera::Impl {
    explicit Impl(const Options& o);
    ~Impl();

    // ---- state, all under m ----
    Options opt;
    mutable std::mutex m;
    std::condition_variable wake;       // frame thread
    std::condition_variable readIdle;   // cancelRead waiting for an in-flight read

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
    std::array<uint8_t, 6> changeBits{};
    uint8_t dataFormat = 0;
    std::array<std::array<uint8_t, 3>, 8> statusEntries{};
    std::array<uint8_t, 256> i2cRegs{};
    uint8_t i2cPointer = 0;

    Eeprom eeprom[2];
    Clock::duration busyTime = std::chrono::milliseconds(2);
    Clock::time_point flushDue{};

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
    void initEeproms();
    // Loads one chip's image file; refuses (with a message) one that is not a regular file.
    bool loadEeprom(Eeprom& e, const char* name);
    bool dispatchLocked(const Setup& s, uint8_t* data, uint32_t* transferred);
    bool controlLocked(uint64_t conn, bool checkConnection, const Setup& s, uint8_t* data,
                       uint32_t* transferred);
    void runControlsLocked(const ImagePipeline::Stats& st);
    bool submitLocked(uint64_t conn, bool checkConnection, uint8_t* buffer, uint32_t size,
                      ReadCompletion done);

    void run();
    void flushEeproms(bool force);
};

// ---------------------------------------------------------------------------

Camera::Impl::Impl(const Options& o) : opt(o), fps(o.fps), page0(0x10000, 0) {
    // Power-up register values, as the viewer's defaults expect them.
    page0[reg::kGainControlMode] = 0;
    page0[reg::kLightControlMode] = 0;
    page0[reg::kBlackLevel] = 0;
    page0[reg::kExposureTime] = 400;
    page0[reg::kDigitalGain] = 16;
    page0[reg::kControlTarget] = 50;
    page0[reg::kMinLightLevel] = 64;
    page0[reg::kAlcParameter] = 16;
    page0[reg::kColorMatrix + 0] = 128;
    page0[reg::kColorMatrix + 4] = 128;
    page0[reg::kColorMatrix + 8] = 128;
    page0[reg::kHeadConnected] = o.head == Options::Head::None ? 0 : 1;
    page0[reg::kFpgaVersion] = o.fpgaVersion;
    for (uint16_t i = 0; i < 2 * reg::kDpTableLength; i += 2) {
        page0[reg::kDpTable0 + i] = 0x01FF;
        page0[reg::kDpTable0 + i + 1] = 0x01FF;
    }
    for (int t = 0; t < 3; ++t) {
        auto g = ImagePipeline::defaultGammaTable(t);
        std::copy(g.begin(), g.end(), page0.begin() + reg::kGammaTable0 + t * reg::kGammaTableStride);
    }
    tableVersions = {1, 1, 1};

    i2cRegs[0] = 0x58;  // sensor id
    i2cRegs[1] = 0x02;  // sensor revision

    initEeproms();
    updateLimitFlagLocked();
    work.resize(kFrameBytes);
    {
        std::lock_guard<std::mutex> lk(m);
        wasPresent = presentLocked();
    }
    thread = std::thread([this] { run(); });
}

Camera::Impl::~Impl() {
    {
        std::lock_guard<std::mutex> lk(m);
        stop = true;
    }
    wake.notify_all();
    thread.join();
    Read failed{};
    bool hasFailed = false;
    {
        std::lock_guard<std::mutex> lk(m);
        if (hasPending) {
            failed = std::move(pending);
            hasPending = false;
            hasFailed = true;
        }
    }
    if (hasFailed && failed.done) failed.done(false, 0);
    flushEeproms(true);
}

void Camera::Impl::initEeproms() {
    Eeprom& fx2 = eeprom[0];
    Eeprom& cis = eeprom[1];
    if (!opt.stateDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(opt.stateDir, ec);
        fx2.setFile((std::filesystem::path(opt.stateDir) / "fx2_eeprom.bin").string());
        if (opt.head != Options::Head::None)
            cis.setFile((std::filesystem::path(opt.stateDir) / "cis_eeprom.bin").string());
    }
    bool fx2Loaded = loadEeprom(fx2, "FX2");
    bool cisLoaded = opt.head != Options::Head::None && loadEeprom(cis, "CIS");
    if (!opt.stateDir.empty() && !(fx2.file().empty() && cis.file().empty())) {
        // Writes would seem to succeed while nothing reaches the disk: say so now.
        std::string reason;
        if (!folderWritable(opt.stateDir, &reason)) {
            std::fprintf(stderr,
                         "ZOL_API: simulated camera state folder \"%s\" cannot be written (%s); "
                         "EEPROM contents are kept in memory only\n",
                         opt.stateDir.c_str(), reason.c_str());
            fx2.setFile("");
            cis.setFile("");
        }
    }
    if (!fx2Loaded && !fx2.file().empty()) fx2.setByte(0, 0xFF);  // mark dirty: create the file
    if (opt.head == Options::Head::None) {
        cis.force(Eeprom::Absent);
    } else if (!cisLoaded) {
        if (opt.head == Options::Head::Init) {
            // An initialised head: header, serial number, usage count and
            // limit, empty defect tables, an all-zero FPN table at gain 16.
            const uint8_t header[6] = {'Z', 'O', 'L', 0, 1, 0};
            for (uint32_t i = 0; i < 6; ++i) cis.setByte(i, header[i]);
            for (uint32_t i = 0; i < 14; ++i) cis.setByte(kCisSerial + i, uint8_t(kSimSerial[i]));
            cis.setByte(kCisUseCount, 3);
            cis.setByte(kCisUseLimit, 0);
            cis.setByte(kCisFpnGain, 0);
            cis.setByte(kCisFpnGain + 1, 16);
            for (uint32_t i = 0; i < 512; i += 2) {
                cis.setByte(kCisDpTable0 + i, 0x01);
                cis.setByte(kCisDpTable0 + i + 1, 0xFF);
                cis.setByte(kCisDpTable1 + i, 0x01);
                cis.setByte(kCisDpTable1 + i + 1, 0xFF);
            }
            for (uint32_t i = 0; i < 2 * reg::kFpnTableLength; ++i) cis.setByte(kCisFpnTable + i, 0);
        } else if (!cis.file().empty()) {
            cis.setByte(0, 0xFF);  // erased; mark dirty so the file is created
        }
    }
}

bool Camera::Impl::loadEeprom(Eeprom& e, const char* name) {
    switch (e.load()) {
        case Eeprom::Load::Loaded:
            return true;
        case Eeprom::Load::NotRegular:
            std::fprintf(stderr,
                         "ZOL_API: simulated camera state file \"%s\" is not a regular file and is left alone; "
                         "the %s EEPROM is kept in memory only\n",
                         e.file().c_str(), name);
            e.setFile("");
            return false;
        case Eeprom::Load::NotLoaded:
        default:
            return false;
    }
}

void Camera::Impl::flushEeproms(bool force) {
    std::vector<uint8_t> images[2];
    std::string files[2];
    {
        std::lock_guard<std::mutex> lk(m);
        if (!force && Clock::now() < flushDue) return;
        for (int i = 0; i < 2; ++i) {
            if (eeprom[i].dirty() && !eeprom[i].file().empty()) {
                images[i] = eeprom[i].bytes();
                files[i] = eeprom[i].file();
            }
            eeprom[i].clearDirty();
        }
    }
    for (int i = 0; i < 2; ++i)
        if (!files[i].empty() && !Eeprom::store(files[i], images[i])) {
            // Keep it dirty and try again a little later.
            std::lock_guard<std::mutex> lk(m);
            eeprom[i].setByte(0, eeprom[i].byte(0));
            flushDue = Clock::now() + std::chrono::seconds(1);
        }
}

bool Camera::Impl::presentLocked() {
    if (!plugged) return false;
    if (opt.presentPath.empty()) return true;
    struct stat st;
    return ::stat(opt.presentPath.c_str(), &st) == 0;
}

bool Camera::Impl::updatePresenceLocked(Read* failed) {
    bool now = presentLocked();
    bool hasFailed = false;
    if (!now) {
        connection = 0;
        if (hasPending) {
            *failed = std::move(pending);
            hasPending = false;
            hasFailed = true;
        }
        awbFrames = -1;
    }
    wasPresent = now;
    return hasFailed;
}

void Camera::Impl::setChangedLocked(uint16_t address, uint16_t value) {
    if (page0[address] == value) return;
    page0[address] = value;
    if (address < reg::kChangeBitRegisters) changeBits[address / 8] |= uint8_t(1u << (address % 8));
}

void Camera::Impl::writeRegisterLocked(uint16_t page, uint16_t address, uint16_t value) {
    if (page != 0) {
        auto& p = otherPages[page];
        if (p.empty()) p.assign(0x10000, 0);
        p[address] = value;
        return;
    }
    if (address == reg::kFpgaVersion || address == reg::kHeadConnected) return;  // read only
    page0[address] = value;
    if (address >= reg::kDpTable0 && address < reg::kDpTable1 + reg::kDpTableLength) ++tableVersions.dp;
    else if (address >= reg::kFpnTable && address < reg::kFpnTable + reg::kFpnTableLength) ++tableVersions.fpn;
    else if (address >= reg::kGammaTable0 && address < reg::kGammaTable0 + 3 * reg::kGammaTableStride)
        ++tableVersions.gamma;
    else if (address == reg::kOnePushAwb) awbFrames = value == 1 ? 0 : -1;
}

uint16_t Camera::Impl::readRegisterLocked(uint16_t page, uint16_t address) const {
    if (page == 0) return page0[address];
    auto it = otherPages.find(page);
    return it == otherPages.end() ? 0 : it->second[address];
}

void Camera::Impl::updateLimitFlagLocked() {
    if (opt.head == Options::Head::None) return;
    const Eeprom& cis = eeprom[1];
    uint8_t count = cis.byte(kCisUseCount);
    uint8_t limit = cis.byte(kCisUseLimit);
    page0[reg::kUsageLimitFlag] = (limit != 0 && count >= limit) ? 1 : 0;
}

// ---- control transfers ----

bool Camera::Impl::controlLocked(uint64_t conn, bool checkConnection, const Setup& s, uint8_t* data,
                                 uint32_t* transferred) {
    if (transferred) *transferred = 0;
    if (!presentLocked()) return false;
    if (checkConnection && (conn == 0 || conn != connection)) return false;
    if (failNext > 0) {
        --failNext;
        return false;
    }
    if (failCodes.test(s.bRequest)) return false;
    if (s.wLength > kMaxControlData) return false;
    if (s.wLength > 0 && !data) return false;
    uint32_t n = 0;
    bool ok = dispatchLocked(s, data, &n);
    if (ok && transferred) *transferred = n;
    return ok;
}

bool Camera::Impl::dispatchLocked(const Setup& s, uint8_t* data, uint32_t* transferred) {
    const auto now = Clock::now();
    const bool in = s.bmRequestType == kRequestIn;
    const bool out = s.bmRequestType == kRequestOut;
    const uint32_t len = s.wLength;

    switch (s.bRequest) {
        case GET_DEV_INFO: {
            if (!in) return false;
            uint8_t info[48] = {};
            info[0] = 48;
            info[1] = 0x01;
            info[2] = kFirmwareMajor;
            info[3] = kFirmwareMinor;
            info[4] = uint8_t(opt.fpgaVersion >> 8);
            info[5] = uint8_t(opt.fpgaVersion & 0xFF);
            std::memcpy(info + 8, "ZOL SIMULATED CAMERA", 20);
            uint32_t n = std::min<uint32_t>(len, sizeof info);
            std::memcpy(data, info, n);
            *transferred = n;
            return true;
        }
        case GET_DEV_FORMAT_INFO: {
            if (!in || s.wIndex > 1) return false;
            // format, bits per sample, width, height (little-endian), bytes per pixel
            uint8_t fmt[8] = {uint8_t(s.wIndex), 12, kSide & 0xFF, kSide >> 8, kSide & 0xFF, kSide >> 8, 2, 0};
            uint32_t n = std::min<uint32_t>(len, sizeof fmt);
            std::memcpy(data, fmt, n);
            *transferred = n;
            return true;
        }
        case GET_DEV_STATUS: {
            if (!in) return false;
            uint8_t st[16] = {};
            st[0] = 1;
            st[1] = dataFormat;
            st[2] = uint8_t(page0[reg::kHeadConnected]);
            st[3] = eeprom[0].reportState(now);
            st[4] = eeprom[1].reportState(now);
            for (int k = 0; k < 6; ++k) st[10 + k] = changeBits[size_t(k)];
            uint32_t n = std::min<uint32_t>(len, sizeof st);
            std::memcpy(data, st, n);
            // Reported bits are cleared; a host that asked for fewer bytes
            // keeps the bits it did not receive.
            for (uint32_t k = 0; k < 6; ++k)
                if (10 + k < n) changeBits[k] = 0;
            *transferred = n;
            return true;
        }
        case SET_DEV_STATUS: {
            if (!out || len < 3) return false;
            uint16_t entry = s.wIndex & 7;
            std::memcpy(statusEntries[entry].data(), data, 3);
            if (entry == 2) dataFormat = data[1];
            *transferred = len;
            return true;
        }
        case I2C_READ: {
            if (!in || (s.wIndex & 0x7F) != kSensorI2cAddress || s.wIndex > 0x7F) return false;
            for (uint32_t i = 0; i < len; ++i) data[i] = i2cRegs[i2cPointer++];
            *transferred = len;
            return true;
        }
        case I2C_WRITE: {
            if (!out || (s.wIndex & 0x7F) != kSensorI2cAddress || s.wIndex > 0x7F) return false;
            if (len > 0) {
                i2cPointer = data[0];
                for (uint32_t i = 1; i < len; ++i) i2cRegs[i2cPointer++] = data[i];
            }
            *transferred = len;
            return true;
        }
        case FLASH_READ:
        case FLASH_WRITE: {
            bool write = s.bRequest == FLASH_WRITE;
            if (write ? !out : !in) return false;
            if (s.wValue & 0x0FF0) return false;  // bits 4-11 must be 0
            unsigned type = s.wValue >> 12;
            if (type > 1) return false;
            uint32_t address = (uint32_t(s.wValue & 0xF) << 16) | s.wIndex;
            Eeprom& e = eeprom[type];
            if (!write) {
                if (!e.read(address, data, len, now)) return false;
            } else {
                if (!e.write(address, data, len, now, busyTime)) return false;
                flushDue = now + kFlushDelay;
                if (type == 1) updateLimitFlagLocked();
            }
            *transferred = len;
            return true;
        }
        case DEVICE_READ:
        case DEVICE_WRITE: {
            bool write = s.bRequest == DEVICE_WRITE;
            if (write ? !out : !in) return false;
            if (len % 2 != 0) return false;
            uint32_t count = len / 2;
            if (uint32_t(s.wIndex) + count > 0x10000) return false;
            for (uint32_t i = 0; i < count; ++i) {
                uint16_t address = uint16_t(s.wIndex + i);
                if (write) {
                    writeRegisterLocked(s.wValue, address, uint16_t((data[2 * i] << 8) | data[2 * i + 1]));
                } else {
                    uint16_t v = readRegisterLocked(s.wValue, address);
                    data[2 * i] = uint8_t(v >> 8);
                    data[2 * i + 1] = uint8_t(v & 0xFF);
                }
            }
            *transferred = len;
            return true;
        }
        default:
            return false;
    }
}

// ---- bulk reads ----

bool Camera::Impl::submitLocked(uint64_t conn, bool checkConnection, uint8_t* buffer, uint32_t size,
                                ReadCompletion done) {
    if (!presentLocked()) return false;
    if (checkConnection && (conn == 0 || conn != connection)) return false;
    if (hasPending || !buffer || !done) return false;
    pending = Read{buffer, size, std::move(done), conn};
    hasPending = true;
    return true;
}

// ---- automatic controls ----

void Camera::Impl::runControlsLocked(const ImagePipeline::Stats& st) {
    const bool agc = page0[reg::kGainControlMode] == 3;
    const bool alc = page0[reg::kLightControlMode] == 1;

    if (agc || alc) {
        const double mean = std::max(st.y / 16.0, 0.25);  // 8-bit levels
        const double target = std::max<double>(page0[reg::kControlTarget], 1.0);
        const double err = std::fabs(mean - target);
        auto band = [](uint16_t settle, uint16_t restart, bool settled) {
            double in = std::max<double>(settle, 2.0);
            return settled ? std::max<double>(restart, in) : in;
        };
        bool agcMove = agc && err > band(page0[reg::kHysteresisA1], page0[reg::kHysteresisA2], agcSettled);
        bool alcMove = alc && err > band(page0[reg::kHysteresisB1], page0[reg::kHysteresisB2], alcSettled);
        agcSettled = agc && !agcMove;
        alcSettled = alc && !alcMove;

        if (agcMove || alcMove) {
            const double frac = ((page0[reg::kControlSpeed] & 7) + 2) / 9.0;
            double want = std::pow(target / mean, frac);  // brightness factor still wanted
            // One actuator: scales `value` toward `want` within [lo, hi], at least one step.
            auto move = [&](uint16_t address, int lo, int hi, double gainOfLoop) {
                if (want > 0.999 && want < 1.001) return;
                int v = page0[address];
                double f = std::pow(want, gainOfLoop);
                double base = std::max(v, 1);
                int nv = int(std::lround(base * f));
                if (f > 1 && nv <= v) nv = v + 1;
                if (f < 1 && nv >= v) nv = v - 1;
                nv = std::clamp(nv, lo, hi);
                if (nv == v) return;
                double achieved = double(std::max(nv, 1)) / std::max(v, 1);
                want /= std::pow(achieved, 1.0 / gainOfLoop);
                setChangedLocked(address, uint16_t(nv));
            };
            const double alcGain = std::clamp(page0[reg::kAlcParameter] / 16.0, 0.1, 4.0);
            const int minLight = std::min<int>(page0[reg::kMinLightLevel], 1023);
            if (want > 1) {
                if (alcMove) move(reg::kLightLevel, minLight, 1023, alcGain);
                if (agcMove) move(reg::kExposureTime, 1, 438, 1.0);
                if (agcMove) move(reg::kDigitalGain, 16, 255, 1.0);
            } else {
                if (agcMove) move(reg::kDigitalGain, 16, 255, 1.0);
                if (agcMove) move(reg::kExposureTime, 1, 438, 1.0);
                if (alcMove) move(reg::kLightLevel, minLight, 1023, alcGain);
            }
        }
    } else {
        agcSettled = alcSettled = false;
    }

    // One-push white balance: moves the red and blue gains over a few frames
    // until red and blue match green, then reports completion.
    if (awbFrames >= 0) {
        constexpr int kAwbFrames = 8;
        auto gainValue = [&](uint16_t address) {
            uint16_t r = page0[address];
            int mag = r & 0xFF;
            return (r >> 8) & 1 ? -mag : mag;
        };
        auto encode = [](int v) { return uint16_t(v < 0 ? (0x100 | (-v & 0xFF)) : (v & 0xFF)); };
        auto ideal = [](double channel, double green) {
            if (channel < 1 || green < 1) return 0;
            return std::clamp(int(std::lround(20.0 * std::log10(green / channel) / 0.0352)), -255, 255);
        };
        ++awbFrames;
        // Near-grey areas when there are enough of them, else the whole picture.
        const bool neutral = st.neutralCount >= 20;
        const double mr = neutral ? st.neutralR : st.r;
        const double mg = neutral ? st.neutralG : st.g;
        const double mb = neutral ? st.neutralB : st.b;
        int idealR = ideal(mr, mg), idealB = ideal(mb, mg);
        int r = gainValue(reg::kRedGain), b = gainValue(reg::kBlueGain);
        if (awbFrames >= kAwbFrames) {
            r = idealR;
            b = idealB;
        } else {
            r += (idealR - r) / 2;
            b += (idealB - b) / 2;
        }
        setChangedLocked(reg::kRedGain, encode(r));
        setChangedLocked(reg::kBlueGain, encode(b));
        if (awbFrames >= kAwbFrames) {
            awbFrames = -1;
            page0[reg::kOnePushAwb] = 0;
            changeBits[reg::kOnePushAwb / 8] |= uint8_t(1u << (reg::kOnePushAwb % 8));
        }
    }
}

// ---- frame thread ----

void Camera::Impl::run() {
    std::unique_lock<std::mutex> lk(m);
    Clock::time_point next = Clock::now();
    while (!stop) {
        auto now = Clock::now();
        Read failed{};
        bool hasFailed = updatePresenceLocked(&failed);
        if (hasFailed) {
            lk.unlock();
            failed.done(false, 0);
            lk.lock();
            continue;
        }
        bool dirty = (eeprom[0].dirty() && !eeprom[0].file().empty()) ||
                     (eeprom[1].dirty() && !eeprom[1].file().empty());
        if (dirty && now >= flushDue) {
            lk.unlock();
            flushEeproms(false);
            lk.lock();
            continue;
        }
        if (now < next) {
            auto until = next;
            if (!opt.presentPath.empty()) until = std::min(until, now + kPresenceCheck);
            if (dirty) until = std::min(until, flushDue);
            wake.wait_until(lk, until);
            continue;
        }
        const auto period = std::chrono::nanoseconds(1'000'000'000LL / std::max(fps, 1));
        next += period;
        if (next <= now) next = now + period;

        if (!wasPresent) continue;

        // The sensor runs: meter the scene, run the automatic controls. The
        // scene moves 60 steps a second whatever the frame rate.
        const uint32_t step = uint32_t((now - started) * 60 / std::chrono::seconds(1));
        std::array<uint16_t, reg::kParameterCount> regs;
        std::copy_n(page0.begin(), regs.size(), regs.begin());
        const Scene sc = scene;
        lk.unlock();
        ImagePipeline::Stats st = pipeline.measure(regs.data(), sc, step);
        lk.lock();
        if (stop) break;
        runControlsLocked(st);

        // One frame for a queued read.
        if (!hasPending || (stalled && stepCredit == 0)) continue;
        if (stalled) --stepCredit;
        Read r = std::move(pending);
        hasPending = false;
        inFlight = true;
        // The frame shows the registers and scene as they are now, not as they
        // were metered (the host may have changed them meanwhile).
        std::copy_n(page0.begin(), regs.size(), regs.begin());
        const Scene frameScene = scene;
        pipeline.takeTables(page0.data(), tableVersions);
        const uint8_t format = dataFormat;
        uint32_t length = kFrameBytes;
        if (shortFrames > 0) {
            --shortFrames;
            length = kShortFrameBytes;
        }
        bool corrupt = false;
        if (corruptFrames > 0) {
            --corruptFrames;
            corrupt = true;
        }
        const uint32_t seq = ++sequence;
        lk.unlock();

        work.resize(kFrameBytes);
        pipeline.render(regs.data(), format, frameScene, step, seq, work.data());
        if (corrupt) setFrameWord(work.data(), kFrameWords - 1, 0x009C);
        work.resize(length);

        lk.lock();
        std::swap(work, last);
        bool ok = r.connection == 0 ? presentLocked() : r.connection == connection;
        lk.unlock();
        uint32_t n = 0;
        if (ok) {
            n = std::min(r.size, uint32_t(last.size()));
            std::memcpy(r.buffer, last.data(), n);
            framesSent.fetch_add(1);
        }
        r.done(ok, n);
        lk.lock();
        inFlight = false;
        readIdle.notify_all();
    }
}

// ---------------------------------------------------------------------------

Camera::Camera(const Options& options) : impl_(std::make_unique<Impl>(options)) {}
Camera::~Camera() = default;

const Options& Camera::options() const { return impl_->opt; }

bool Camera::present() const {
    std::lock_guard<std::mutex> lk(impl_->m);
    return impl_->presentLocked();
}

bool Camera::open() { return openConnection() != 0; }

uint64_t Camera::openConnection() {
    std::lock_guard<std::mutex> lk(impl_->m);
    if (!impl_->presentLocked()) return 0;
    impl_->connection = impl_->nextConnection++;
    impl_->wasPresent = true;
    return impl_->connection;
}

bool Camera::connected(uint64_t connection) const {
    std::lock_guard<std::mutex> lk(impl_->m);
    return connection != 0 && connection == impl_->connection && impl_->presentLocked();
}

bool Camera::control(const Setup& setup, uint8_t* data, uint32_t* transferred) {
    return control(0, false, setup, data, transferred);
}

bool Camera::control(uint64_t connection, const Setup& setup, uint8_t* data, uint32_t* transferred) {
    return control(connection, true, setup, data, transferred);
}

bool Camera::control(uint64_t connection, bool checkConnection, const Setup& setup, uint8_t* data,
                     uint32_t* transferred) {
    impl_->controlCount.fetch_add(1);
    bool ok, pull = false;
    {
        std::lock_guard<std::mutex> lk(impl_->m);
        ok = impl_->controlLocked(connection, checkConnection, setup, data, transferred);
        if (ok && impl_->unplugAfter > 0) pull = --impl_->unplugAfter == 0;
    }
    if (pull) unplug();
    return ok;
}

void Camera::unplugAfterTransfers(int count) {
    std::lock_guard<std::mutex> lk(impl_->m);
    impl_->unplugAfter = std::max(count, 0);
}

bool Camera::submitRead(uint8_t* buffer, uint32_t size, ReadCompletion done) {
    bool ok;
    {
        std::lock_guard<std::mutex> lk(impl_->m);
        ok = impl_->submitLocked(0, false, buffer, size, std::move(done));
    }
    if (ok) impl_->wake.notify_all();
    return ok;
}

bool Camera::submitRead(uint64_t connection, uint8_t* buffer, uint32_t size, ReadCompletion done) {
    bool ok;
    {
        std::lock_guard<std::mutex> lk(impl_->m);
        ok = impl_->submitLocked(connection, true, buffer, size, std::move(done));
    }
    if (ok) impl_->wake.notify_all();
    return ok;
}

void Camera::cancelRead() {
    Impl::Read r{};
    bool had = false;
    {
        std::unique_lock<std::mutex> lk(impl_->m);
        impl_->readIdle.wait(lk, [&] { return !impl_->inFlight; });
        if (impl_->hasPending) {
            r = std::move(impl_->pending);
            impl_->hasPending = false;
            had = true;
            impl_->cancelled.fetch_add(1);
        }
    }
    if (had) r.done(false, 0);
}

void Camera::plug() {
    {
        std::lock_guard<std::mutex> lk(impl_->m);
        impl_->plugged = true;
    }
    impl_->wake.notify_all();
}

void Camera::unplug() {
    Impl::Read r{};
    bool had;
    {
        std::unique_lock<std::mutex> lk(impl_->m);
        impl_->plugged = false;
        had = impl_->updatePresenceLocked(&r);
    }
    if (had) r.done(false, 0);
    impl_->wake.notify_all();
}

void Camera::setFps(int fps) {
    {
        std::lock_guard<std::mutex> lk(impl_->m);
        impl_->fps = std::clamp(fps, 1, 1000);
    }
    impl_->wake.notify_all();
}

void Camera::stallStream(bool stalled) {
    {
        std::lock_guard<std::mutex> lk(impl_->m);
        impl_->stalled = stalled;
        if (!stalled) impl_->stepCredit = 0;
    }
    impl_->wake.notify_all();
}

void Camera::stepFrames(int count) {
    {
        std::lock_guard<std::mutex> lk(impl_->m);
        impl_->stepCredit += std::max(count, 0);
    }
    impl_->wake.notify_all();
}

void Camera::sendShortFrames(int count) {
    std::lock_guard<std::mutex> lk(impl_->m);
    impl_->shortFrames = std::max(count, 0);
}

void Camera::corruptFrames(int count) {
    std::lock_guard<std::mutex> lk(impl_->m);
    impl_->corruptFrames = std::max(count, 0);
}

void Camera::failNextTransfers(int count) {
    std::lock_guard<std::mutex> lk(impl_->m);
    impl_->failNext = std::max(count, 0);
}

void Camera::failRequest(uint8_t code, bool fail) {
    std::lock_guard<std::mutex> lk(impl_->m);
    impl_->failCodes.set(code, fail);
}

void Camera::setEepromState(int which, int state) {
    if (which < 0 || which > 1 || state < 0 || state > 3) return;
    std::lock_guard<std::mutex> lk(impl_->m);
    impl_->eeprom[which].force(uint8_t(state));
}

void Camera::setEepromBusyTime(int milliseconds) {
    std::lock_guard<std::mutex> lk(impl_->m);
    impl_->busyTime = std::chrono::milliseconds(std::max(milliseconds, 0));
}

void Camera::setEepromBusyPolls(int polls) {
    std::lock_guard<std::mutex> lk(impl_->m);
    for (auto& e : impl_->eeprom) e.setBusyPolls(polls);
}

void Camera::changeRegister(uint16_t address, uint16_t value) {
    std::lock_guard<std::mutex> lk(impl_->m);
    impl_->page0[address] = value;
    if (address < reg::kChangeBitRegisters)
        impl_->changeBits[address / 8] |= uint8_t(1u << (address % 8));
}

void Camera::setScene(Scene scene) {
    std::lock_guard<std::mutex> lk(impl_->m);
    impl_->scene = scene;
}

uint32_t Camera::framesSent() const { return impl_->framesSent.load(); }
uint32_t Camera::controlTransfers() const { return impl_->controlCount.load(); }
uint32_t Camera::readsCancelled() const { return impl_->cancelled.load(); }

std::vector<uint8_t> Camera::lastFrame() const {
    std::lock_guard<std::mutex> lk(impl_->m);
    return impl_->last;
}

uint32_t Camera::frameSequence(const uint8_t* frame) {
    uint32_t seq = 0;
    for (int k = 0; k < 8; ++k)
        seq |= uint32_t(frameWord(frame, uint32_t(2 * (kSequenceFirstPixel + k) + 1)) >> 12) << (4 * k);
    return seq;
}

uint16_t Camera::reg(uint16_t page, uint16_t address) const {
    std::lock_guard<std::mutex> lk(impl_->m);
    return impl_->readRegisterLocked(page, address);
}

void Camera::setReg(uint16_t page, uint16_t address, uint16_t value) {
    std::lock_guard<std::mutex> lk(impl_->m);
    if (page == 0) {
        // Direct access reaches read-only registers too.
        impl_->page0[address] = value;
    }
    impl_->writeRegisterLocked(page, address, value);
}

uint8_t Camera::eepromByte(int which, uint32_t address) const {
    if (which < 0 || which > 1) return 0xFF;
    std::lock_guard<std::mutex> lk(impl_->m);
    return impl_->eeprom[which].byte(address);
}

void Camera::setEepromByte(int which, uint32_t address, uint8_t value) {
    if (which < 0 || which > 1) return;
    std::lock_guard<std::mutex> lk(impl_->m);
    impl_->eeprom[which].setByte(address, value);
    impl_->flushDue = Clock::now() + kFlushDelay;
    if (which == 1) impl_->updateLimitFlagLocked();
}

}  // namespace camsim
