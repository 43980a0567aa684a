// SPDX-License-Identifier: MIT
// The two EEPROMs at power-on (from their state files, or the contents of a
// new head), and the flushing of changed EEPROM images and registers to the
// state folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "camera_impl.h"
#include "protocol/camera_protocol.h"

namespace camsim {

namespace reg = zolprotocol::reg;

namespace {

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

}  // namespace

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
    if (!opt.stateDir.empty() && !(fx2.file().empty() && cis.file().empty() && registerFile.empty())) {
        // Writes would seem to succeed while nothing reaches the disk: say so now.
        std::string reason;
        if (!folderWritable(opt.stateDir, &reason)) {
            std::fprintf(stderr,
                         "ZOL_API: simulated camera state folder \"%s\" cannot be written (%s); "
                         "EEPROM contents and registers are kept in memory only\n",
                         opt.stateDir.c_str(), reason.c_str());
            fx2.setFile("");
            cis.setFile("");
            registerFile.clear();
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
    case Eeprom::Load::Loaded: return true;
    case Eeprom::Load::NotRegular:
        std::fprintf(stderr,
                     "ZOL_API: simulated camera state file \"%s\" is not a regular file and is left alone; "
                     "the %s EEPROM is kept in memory only\n",
                     e.file().c_str(), name);
        e.setFile("");
        return false;
    case Eeprom::Load::NotLoaded:
    default: return false;
    }
}

bool Camera::Impl::claimFolderLocked(long* holder) {
    if (ownsFolder || opt.stateDir.empty()) return true;
    if (!folderLock.acquire(opt.stateDir, holder)) return false;
    ownsFolder = true;
    return true;
}

void Camera::Impl::reloadStateLocked() {
    if (loadRegisters()) registersDirty = false;
    for (Eeprom& e : eeprom)
        if (!e.file().empty()) e.load();
    // The tables may have changed with the registers.
    ++tableVersions.dp;
    ++tableVersions.fpn;
    ++tableVersions.gamma;
    updateLimitFlagLocked();
}

void Camera::Impl::flushState(bool force) {
    std::vector<uint8_t> images[2];
    std::string files[2];
    std::vector<uint8_t> registers;
    std::string registersTo;
    {
        std::lock_guard<std::mutex> lk(m);
        if (!ownsFolder) {
            // Another program's camera holds the folder: what this one holds
            // waits, and is read afresh once the folder is this camera's.
            flushDue = Clock::now() + std::chrono::seconds(1);
            return;
        }
        if (!force && Clock::now() < flushDue) return;
        if (registersDirty && !registerFile.empty()) {
            registers.resize(2 * page0.size());
            for (size_t r = 0; r < page0.size(); ++r) {
                registers[2 * r] = uint8_t(page0[r] >> 8);
                registers[2 * r + 1] = uint8_t(page0[r] & 0xFF);
            }
            registersTo = registerFile;
        }
        registersDirty = false;
        for (int i = 0; i < 2; ++i) {
            if (eeprom[i].dirty() && !eeprom[i].file().empty()) {
                images[i] = eeprom[i].bytes();
                files[i] = eeprom[i].file();
            }
            eeprom[i].clearDirty();
        }
    }
    for (int i = 0; i < 2; ++i)
        if (!files[i].empty() && !storeStateFile(files[i], images[i])) {
            // Keep it dirty and try again a little later.
            std::lock_guard<std::mutex> lk(m);
            eeprom[i].setByte(0, eeprom[i].byte(0));
            flushDue = Clock::now() + std::chrono::seconds(1);
        }
    if (!registersTo.empty() && !storeStateFile(registersTo, registers)) {
        std::lock_guard<std::mutex> lk(m);
        registersDirty = true;
        flushDue = Clock::now() + std::chrono::seconds(1);
    }
}

uint32_t Camera::eepromBusyReports(int which) const {
    if (which < 0 || which > 1) return 0;
    std::lock_guard<std::mutex> lk(impl_->m);
    return impl_->eeprom[which].busyReports();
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
