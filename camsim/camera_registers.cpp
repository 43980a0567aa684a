// SPDX-License-Identifier: MIT
// The camera's registers: power-up values, writes with their side effects
// (table versions, one-push white balance, read-only registers), reads, the
// change bits and the usage-limit flag.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "camera_impl.h"
#include "protocol/camera_protocol.h"

namespace camsim {

namespace reg = zolprotocol::reg;

// Holds the register values and what follows from changing them. Page 0 is a full array that can
// persist in a file, while other pages are plain storage created on first write. Host writes go
// through writeRegisterLocked, which guards read-only registers and triggers side effects; the
// camera's own changes go through setChangedLocked or changeRegister, which set change bits
// instead. Both paths call registersChangedLocked to schedule the file write.
void Camera::Impl::powerUpRegisters() {
    // Power-up register values, as the viewer's defaults expect them.
    page0[reg::kGainControlMode] = 0;
    page0[reg::kLightControlMode] = 0;
    page0[reg::kBlackLevel] = 0;
    page0[reg::kExposureTime] = 400;
    page0[reg::kDigitalGain] = 16;
    page0[reg::kControlTarget] = 50;
    page0[reg::kMinLightLevel] = 64;
    page0[reg::kAlcParameter] = 16;
    // Only the diagonal of the matrix is set here. The other elements keep the zeros page0 was
    // constructed with, as this function does not clear the page first.
    page0[reg::kColorMatrix + 0] = 128;
    page0[reg::kColorMatrix + 4] = 128;
    page0[reg::kColorMatrix + 8] = 128;
    page0[reg::kHeadConnected] = opt.head == Options::Head::None ? 0 : 1;
    page0[reg::kFpgaVersion] = opt.fpgaVersion;
    // One run of 2 * kDpTableLength words from kDpTable0 on, filled in pairs.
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
}

bool Camera::Impl::loadRegisters() {
    if (opt.stateDir.empty()) return false;
    registerFile = (std::filesystem::path(opt.stateDir) / "registers.bin").string();
    std::vector<uint8_t> bytes;
    switch (loadStateFile(registerFile, 2 * page0.size(), &bytes)) {
    case StateFileLoad::Loaded:
        // Registers are stored high byte first, so the bytes 0x01 0x90 load as 400.
        for (size_t r = 0; r < page0.size(); ++r) page0[r] = uint16_t(bytes[2 * r] << 8 | bytes[2 * r + 1]);
        // What the hardware reports is not stored state.
        page0[reg::kHeadConnected] = opt.head == Options::Head::None ? 0 : 1;
        page0[reg::kFpgaVersion] = opt.fpgaVersion;
        // A white balance that was under way when the file was written is not resumed.
        page0[reg::kOnePushAwb] = 0;
        return true;
    case StateFileLoad::NotRegular:
        std::fprintf(stderr,
                     "ZOL_API: simulated camera state file \"%s\" is not a regular file and is left alone; "
                     "the registers are kept in memory only\n",
                     registerFile.c_str());
        // With an empty name, registersChangedLocked and stateDirtyLocked treat the registers as
        // having no file, so nothing is written over the path.
        registerFile.clear();
        break;
    case StateFileLoad::NotLoaded: break;
    }
    return false;
}

void Camera::Impl::registersChangedLocked() {
    if (registerFile.empty()) return;
    const auto now = Clock::now();
    // A write already due stays due: changes every frame (the automatic
    // controls) must not put it off for ever.
    if (!registersDirty && flushDue < now) flushDue = now + kFlushDelay;
    registersDirty = true;
}

bool Camera::Impl::stateDirtyLocked() const {
    // Changes without a file behind them do not count, or a camera kept in memory only would stay
    // dirty for good.
    return (eeprom[0].dirty() && !eeprom[0].file().empty()) || (eeprom[1].dirty() && !eeprom[1].file().empty()) ||
           (registersDirty && !registerFile.empty());
}

void Camera::Impl::setChangedLocked(uint16_t address, uint16_t value) {
    // An equal value leaves the change bit and the file alone, so a control that has reached its
    // limit reports nothing new.
    if (page0[address] == value) return;
    page0[address] = value;
    registersChangedLocked();
    if (address < zolprotocol::kChangeBitRegisters)
        changeBits[zolprotocol::changeBitByte(address)] |= zolprotocol::changeBitMask(address);
}

void Camera::Impl::writeRegisterLocked(uint16_t page, uint16_t address, uint16_t value) {
    if (page != 0) {
        auto& p = otherPages[page];
        // A page gets its full 65536 words at the first write, so any 16-bit address is a valid
        // index here and in readRegisterLocked.
        if (p.empty()) p.assign(0x10000, 0);
        p[address] = value;
        return;
    }
    if (address == reg::kFpgaVersion || address == reg::kHeadConnected) return;  // read only
    page0[address] = value;
    registersChangedLocked();
    // The version counters record that a table was written, even with the value it already held.
    // The first range runs from the start of table 0 to the end of table 1.
    if (address >= reg::kDpTable0 && address < reg::kDpTable1 + reg::kDpTableLength)
        ++tableVersions.dp;
    else if (address >= reg::kFpnTable && address < reg::kFpnTable + reg::kFpnTableLength)
        ++tableVersions.fpn;
    else if (address >= reg::kGammaTable0 && address < reg::kGammaTable0 + 3 * reg::kGammaTableStride)
        ++tableVersions.gamma;
    else if (address == reg::kOnePushAwb)
        awbFrames = value == 1 ? 0 : -1;
}

uint16_t Camera::Impl::readRegisterLocked(uint16_t page, uint16_t address) const {
    if (page == 0) return page0[address];
    // find() rather than operator[], so reading a page that was never written gives 0 without
    // creating it.
    auto it = otherPages.find(page);
    return it == otherPages.end() ? 0 : it->second[address];
}

void Camera::Impl::updateLimitFlagLocked() {
    if (opt.head == Options::Head::None) return;
    const Eeprom& cis = eeprom[1];
    uint8_t count = cis.byte(kCisUseCount);
    uint8_t limit = cis.byte(kCisUseLimit);
    // A limit of 0 means no limit. With a limit of 10, a count of 9 gives 0 and a count of 10
    // gives 1.
    page0[reg::kUsageLimitFlag] = (limit != 0 && count >= limit) ? 1 : 0;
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
        impl_->registersChangedLocked();
    }
    // For page 0 this stores the value again, except in the read-only registers, and adds the side
    // effects: table versions and the start or stop of white balance. No change bit is set.
    impl_->writeRegisterLocked(page, address, value);
}

void Camera::changeRegister(uint16_t address, uint16_t value) {
    std::lock_guard<std::mutex> lk(impl_->m);
    // Unlike setChangedLocked, this marks the register as changed even when the value is the same.
    // Table versions and awbFrames are not touched.
    impl_->page0[address] = value;
    impl_->registersChangedLocked();
    if (address < zolprotocol::kChangeBitRegisters)
        impl_->changeBits[zolprotocol::changeBitByte(address)] |= zolprotocol::changeBitMask(address);
}

}  // namespace camsim
