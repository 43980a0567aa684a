// SPDX-License-Identifier: MIT
// Parameter sets, tables and sensor-head records in the camera's EEPROMs,
// against the simulated camera.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ZOL_API.h"
#include "control_trace.h"
#include "parameter_families.h"
#include "parameter_image.h"

namespace zoltest {
namespace {

// Runs the library's save, load and clear calls against a simulated camera and compares the return
// code, the bytes left in the simulated EEPROM and the control transfers in the trace log. A test
// usually calls mark(), makes the call under test, then asks since() or checkedWrites() for what
// was sent, so setup traffic has to come before the mark. The two constants name the EEPROMs: they
// are the flash type in a request, and added to 3 they give the status byte that holds that
// EEPROM's state.
constexpr int kFx2 = 0;
constexpr int kCis = 1;

// The first four bytes are the signature, byte 4 is the version and byte 5 has to be 0. Parameter
// sets in the FX2 EEPROM start with the same six bytes.
const std::vector<uint8_t> kHeader = {'Z', 'O', 'L', 0, 1, 0};

// The 39 registers a stored set restores, in the camera's order.
const std::vector<int> kRestoreOrder = {0,  1,  2,  3,  4,  9,  8,  7,  6,  5,  10, 11, 12, 13, 14, 15, 17, 18, 19, 20,
                                        21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 33, 34, 35, 36, 39, 40, 41, 42, 50};

// A fixed seed gives the same bytes on every run, so a failure can be repeated. Different seeds
// keep one table's contents from passing for another's.
std::vector<uint8_t> pattern(size_t bytes, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(bytes);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// Copies the first n bytes of the library's parameter image, by default the whole of it. The check
// is an EXPECT because gtest's ASSERT macros need a function that returns void.
std::vector<uint8_t> imageBytes(size_t n = zol::kParameterImageSize) {
    std::vector<uint8_t> image(n);
    EXPECT_TRUE(zol::copyImage(image.data(), n)) << "the library is not running";
    return image;
}

// Gives the tests two ways to the EEPROMs: eeprom() looks straight into the simulated camera,
// while rawWrite() goes through the library and therefore shows up in the trace log.
class EepromTest : public TracedSimLibrary {
protected:
    // For the tests that move hundreds of chunks: no busy period after a write,
    // so they stay fast (the ready poll before each chunk is still checked).
    void noBusyPeriod() { cam->setEepromBusyTime(0); }

    std::vector<uint8_t> eeprom(int which, uint32_t address, size_t n) const {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = cam->eepromByte(which, address + uint32_t(i));
        return v;
    }

    // Waits until the EEPROM has finished its last write (raw writes don't wait).
    static void waitReady(int which) {
        ASSERT_TRUE(waitFor([which] {
            // Byte 3 holds the state of the FX2 EEPROM and byte 4 that of the CIS EEPROM, with 0
            // for ready. A failed status read counts as not ready and is tried again.
            unsigned char status[16] = {};
            return ZOL_GetDevStatus(16, status) == 0 && status[3 + which] == 0;
        }));
    }

    // A raw write as the debug console would make it.
    void rawWrite(int which, uint32_t address, const std::vector<uint8_t>& bytes) {
        // An earlier save may have left the EEPROM busy with its last chunk, and a raw write does
        // not wait for that itself.
        waitReady(which);
        ASSERT_EQ(ZOL_FlashWrite(which, address, unsigned(bytes.size()), bytes.data()), 0);
        // Waiting here as well means that the call under test finds the EEPROM ready and that a
        // mark() set afterwards leaves these polls out.
        waitReady(which);
    }

    // The variant selects the sample values. Tests save variant 0 and then set variant 1, so that
    // a load has something to bring back. Families that are not mirrored are left out here and in
    // the comparison after a load.
    void setAllParameters(int variant) {
        for (const Family& f : kFamilies) {
            if (!f.mirrored) continue;
            for (int ch = 0; ch < f.channels; ++ch) {
                ASSERT_EQ(f.set(ch, sampleValue(f, ch, variant)), 0) << f.name;
            }
        }
    }

    // The FLASH_WRITEs since the last mark, each checked to follow a status
    // poll that found its EEPROM ready.
    std::vector<ControlLine> checkedWrites(int which) {
        std::vector<ControlLine> writes;
        bool readySeen = false;
        for (const ControlLine& c : since({kGetDevStatus, kFlashWrite})) {
            if (c.request == kGetDevStatus) {
                // Only the last poll before a write counts, so a busy answer after a ready one
                // clears the flag again. The size check keeps a short or failed reply from being
                // read past its end.
                readySeen = c.ok && c.data.size() > size_t(3 + which) && c.data[3 + which] == 0;
                continue;
            }
            EXPECT_TRUE(readySeen) << "write at " << std::hex << c.flashAddress() << " without a ready poll";
            EXPECT_EQ(c.flashType(), which);
            // One ready poll covers one write. Two writes in a row without a poll between them
            // fail at the second.
            readySeen = false;
            writes.push_back(c);
        }
        return writes;
    }
};

TEST_F(EepromTest, SaveRightAfterStartStoresTheHeaderAndBlankRegisters) {
    // Gives the registers a value other than 0xFFFF, so that the check after the load can only
    // pass if the load really wrote them.
    for (int r : kRestoreOrder) cam->setReg(0, uint16_t(r), 0x1234);
    ASSERT_EQ(ZOL_Save_Param(0), 0);

    const auto writes = checkedWrites(kFx2);
    // A set is 256 bytes sent in chunks of 64, which makes four writes, at 0x4000, 0x4040, 0x4080
    // and 0x40C0.
    ASSERT_EQ(writes.size(), 4u);
    for (size_t k = 0; k < writes.size(); ++k) {
        EXPECT_EQ(writes[k].flashAddress(), 0x4000 + 64 * k);
        EXPECT_EQ(writes[k].length, 64);
    }
    const auto stored = eeprom(kFx2, 0x4000, 256);
    // The six header bytes are followed by three zeros. The other 247 bytes of the set are still
    // 0xFF because no parameter has been set since the start.
    const std::vector<uint8_t> header = {'Z', 'O', 'L', 0, 1, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(header.begin(), header.end(), stored.begin()));
    for (size_t i = header.size(); i < stored.size(); ++i) ASSERT_EQ(stored[i], 0xFF) << "byte " << i;

    // Loading it back writes 0xFFFF to every restored register.
    ASSERT_EQ(ZOL_Load_Param(0), 0);
    for (int r : kRestoreOrder) EXPECT_EQ(cam->reg(0, uint16_t(r)), 0xFFFF) << "register " << r;
}

// The user set and the default set have their own functions and their own address in the FX2
// EEPROM, but both have to pass the same round trip.
struct SetSlot {
    const char* name;
    int (*save)(int);
    int (*load)(int);
    uint32_t address;
};

// gtest finds this function through the argument's namespace, so it has to stay in the same one as
// SetSlot. Failure messages then show the name instead of raw bytes.
void PrintTo(const SetSlot& s, std::ostream* os) { *os << s.name; }

class ParameterSetTest : public EepromTest, public ::testing::WithParamInterface<SetSlot> {};

TEST_P(ParameterSetTest, RoundTripRestoresEveryRegisterInTheCamerasOrder) {
    const SetSlot& slot = GetParam();
    setAllParameters(0);
    // The stored set is the first 256 bytes of the image. This copy is the reference for the
    // EEPROM contents, for the image after the load and for the data of each register write.
    const auto saved = imageBytes(256);
    ASSERT_EQ(slot.save(0), 0);
    EXPECT_EQ(eeprom(kFx2, slot.address, 256), saved);

    setAllParameters(1);
    // Setting the parameters causes register writes of its own. The mark comes after them so that
    // only the writes of the load are counted.
    mark();
    ASSERT_EQ(slot.load(0), 0);

    EXPECT_EQ(imageBytes(256), saved);
    const auto writes = since({kDeviceWrite});
    // Exactly one write per restored register is expected. The log keeps the order of sending, so
    // the loop below can compare position by position.
    ASSERT_EQ(writes.size(), kRestoreOrder.size());
    for (size_t i = 0; i < writes.size(); ++i) {
        const int r = kRestoreOrder[i];
        EXPECT_EQ(writes[i].index, r) << "write " << i;
        // Register r is stored at image offset 64 + 2 * r and its two bytes go out in stored
        // order. Register 9, for example, takes bytes 82 and 83, and register 50 takes bytes 164
        // and 165.
        EXPECT_EQ(writes[i].data, (std::vector<uint8_t>{saved[64 + 2 * r], saved[65 + 2 * r]})) << "register " << r;
    }
    // A matching image is not enough, as the public getters have to return the values of variant 0
    // again too.
    for (const Family& f : kFamilies) {
        for (int ch = 0; ch < f.channels; ++ch) {
            if (!f.mirrored) continue;
            int value = 0;
            ASSERT_EQ(f.get(ch, &value), 0);
            EXPECT_EQ(value, sampleValue(f, ch, 0)) << f.name << " channel " << ch;
        }
    }
}

// The last argument turns the slot name into the test name suffix, which gtest requires to be
// unique and free of spaces. The slash gtest puts before it is replaced by the fixture when it
// names the trace file.
INSTANTIATE_TEST_SUITE_P(Slots, ParameterSetTest,
                         ::testing::Values(SetSlot{"User", ZOL_Save_Param, ZOL_Load_Param, 0x4000},
                                           SetSlot{"Default", ZOL_Save_Default_Param, ZOL_Load_Default_Param, 0x6000}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(EepromTest, StoredHeaderDecidesWhetherASetIsLoaded) {
    struct Case {
        const char* name;
        std::vector<uint8_t> head;
        // A wrong signature in bytes 0 to 3 gives 2, another version in byte 4 gives 3, and a
        // nonzero byte 5 gives 4. The signature is judged first: the erased header is wrong in all
        // six bytes and still gives 2.
        int expected;
    } cases[] = {
        {"erased", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 2}, {"cleared", {0, 0, 0, 0, 0, 0}, 2},
        {"wrong signature", {'Z', 'O', 'X', 0, 1, 0}, 2},    {"byte 3 not 0", {'Z', 'O', 'L', 1, 1, 0}, 2},
        {"other version", {'Z', 'O', 'L', 0, 2, 0}, 3},      {"byte 5 not 0", {'Z', 'O', 'L', 0, 1, 7}, 4},
    };
    // The black level marks the image and 0x0055 marks the camera's registers, so a refused load
    // that changed either one would be noticed.
    ASSERT_EQ(ZOL_Set_BlackLevel(300), 0);
    for (int r : kRestoreOrder) cam->setReg(0, uint16_t(r), 0x0055);
    const auto image = imageBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rawWrite(kFx2, 0x4000, c.head);
        mark();
        EXPECT_EQ(ZOL_Load_Param(0), c.expected);
        EXPECT_EQ(imageBytes(), image);
        EXPECT_TRUE(since({kDeviceWrite}).empty());
        const auto reads = since({kFlashRead});
        // The load reads the first 16 bytes and decides on them. A refused set costs one read, and
        // the rest of it is not fetched.
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].flashAddress(), 0x4000u);
        EXPECT_EQ(reads[0].length, 16);
    }
    for (int r : kRestoreOrder) EXPECT_EQ(cam->reg(0, uint16_t(r)), 0x0055) << "register " << r;
}

// Register writes that fail while a found set is applied: every register is
// still tried, the image holds the loaded set, and the result is 1 ("error"),
// never a count that a caller would read as "no saved set".
TEST_F(EepromTest, LoadWithFailingRegisterWritesReportsAnError) {
    setAllParameters(0);
    const auto saved = imageBytes(256);
    ASSERT_EQ(ZOL_Save_Param(0), 0);
    setAllParameters(1);
    mark();
    cam->failRequest(kDeviceWrite, true);
    const int rc = ZOL_Load_Param(0);
    cam->failRequest(kDeviceWrite, false);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(imageBytes(256), saved);
    const auto writes = since({kDeviceWrite});
    // Failed transfers are logged too, with ok false, so the count shows that the load went on
    // after the first failure.
    ASSERT_EQ(writes.size(), kRestoreOrder.size()) << "not every register was tried";
    for (const auto& w : writes) EXPECT_FALSE(w.ok);
}

TEST_F(EepromTest, ClearedDefaultSetIsNoLongerFound) {
    ASSERT_EQ(ZOL_Save_Default_Param(0), 0);
    // This load proves that the default set was there, so the 2 further down is the result of
    // clearing it.
    ASSERT_EQ(ZOL_Load_Default_Param(0), 0);
    mark();
    ASSERT_EQ(ZOL_Clear_Default_Param(0), 0);
    const auto writes = checkedWrites(kFx2);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].flashAddress(), 0x6000u);
    // Clearing overwrites the six header bytes only. The rest of the set stays in the EEPROM, but
    // without its signature the load answers "not found".
    EXPECT_EQ(writes[0].data, std::vector<uint8_t>(6, 0));
    EXPECT_EQ(ZOL_Load_Default_Param(0), 2);
    // The user set is a separate slot.
    EXPECT_EQ(ZOL_Load_Param(0), 2);
}

// A busy EEPROM holds every chunk back until it reports ready again.
TEST_F(EepromTest, BusyEepromDelaysEachChunk) {
    struct Case {
        const char* name;
        int which;
        std::function<int()> save;
        // The number of 64-byte writes: 256 / 64 = 4 for a parameter set and 512 / 64 = 8 for a
        // defective-pixel table.
        size_t chunks;
    } cases[] = {
        {"parameter set", kFx2, [] { return ZOL_Save_Param(0); }, 4},
        {"defective-pixel table", kCis,
         [] {
             std::vector<uint8_t> t(512, 0x11);
             return ZOL_Save_CIS_DP_Table(1, t.data());
         },
         8},
    };
    // Busy for the next two status reads after every write, however fast or
    // slow the transfers are.
    cam->setEepromBusyTime(0);
    cam->setEepromBusyPolls(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        waitReady(c.which);
        mark();
        ASSERT_EQ(c.save(), 0);
        EXPECT_EQ(checkedWrites(c.which).size(), c.chunks);
        // Between two chunks the wait saw the EEPROM busy at least once.
        size_t busyGaps = 0;
        bool busySeen = false, afterWrite = false;
        for (const ControlLine& l : since({kGetDevStatus, kFlashWrite})) {
            if (l.request == kFlashWrite) {
                // Adds 1 when a busy status was seen since the previous write. The first write has
                // none before it and does not count, so 4 chunks give 3 gaps and 8 chunks give 7.
                busyGaps += afterWrite && busySeen;
                afterWrite = true;
                busySeen = false;
            } else if (l.data.size() > size_t(3 + c.which) && l.data[3 + c.which] == 1) {
                busySeen = true;
            }
        }
        EXPECT_EQ(busyGaps, c.chunks - 1);
    }
}

// An EEPROM that never becomes ready, reports an error or is absent gets no
// write at all; the bounded wait ends the stuck case instead of hanging.
TEST_F(EepromTest, EepromThatIsNotReadyGetsNothingWritten) {
    struct Case {
        const char* name;
        int which;
        // The simulated EEPROM's state: 1 is busy, 2 is an error, 3 is absent, and 0, set again
        // after each case, is ready.
        int state;
        std::function<int()> call;
        // Parameter sets and tables answer 6 when the EEPROM is not ready. The small head records
        // and the initialisation answer 1.
        int expected;
    } cases[] = {
        {"FX2 stuck busy, parameter set", kFx2, 1, [] { return ZOL_Save_Param(0); }, 6},
        {"CIS stuck busy, use count", kCis, 1, [] { return ZOL_Save_CIS_UseCount(3); }, 1},
        {"FX2 error, gamma table", kFx2, 2,
         [] {
             std::vector<uint8_t> t(8192);
             return ZOL_Save_Gamma_Table(0, t.data());
         },
         6},
        {"FX2 error, clear default", kFx2, 2, [] { return ZOL_Clear_Default_Param(0); }, 6},
        {"CIS absent, serial number", kCis, 3,
         [] {
             const unsigned char sn[14] = {'A'};
             return ZOL_Save_CIS_SerialNo(sn);
         },
         1},
        {"CIS absent, FPN table", kCis, 3,
         [] {
             std::vector<uint8_t> t(42432);
             return ZOL_Save_CIS_FPN_Table(t.data(), 5);
         },
         6},
        {"CIS error, initialise", kCis, 2, [] { return ZOL_Init_CISFlash(0); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cam->setEepromState(c.which, c.state);
        mark();
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_TRUE(since({kFlashWrite}).empty());
        // Busy is waited out (polled until the limit); error and absent are
        // final at the first status read.
        const size_t polls = since({kGetDevStatus}).size();
        if (c.state == 1)
            EXPECT_GT(polls, 1u) << "a busy EEPROM was not waited for";
        else
            EXPECT_EQ(polls, 1u) << "an EEPROM reporting error or absent was waited for";
        cam->setEepromState(c.which, 0);
    }
}

// The camera reports a change once; a status read made inside one of these
// calls must still hand it to the next ZOL_GetFpgaStatus.
TEST_F(EepromTest, StatusReadsInsideTheCallsKeepTheCamerasChangeBits) {
    struct Case {
        const char* name;
        std::function<int()> call;
    } cases[] = {
        {"ready-wait of a save", [] { return ZOL_Save_Param(0); }},
        {"ready-wait of a record", [] { return ZOL_Save_CIS_UseCount(5); }},
        {"head check",
         [] {
             int s = 0;
             return ZOL_Check_CISFlash(&s);
         }},
        {"data format",
         [] {
             int f = 0;
             return ZOL_Get_DataFormat(&f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char bits[6] = {};
        ASSERT_EQ(ZOL_GetFpgaStatus(6, bits), 0);  // start from nothing pending
        // Changes the register on the camera's side. The call under test then makes the status
        // read that takes the change bit from the camera, so the library has to keep it for the
        // next ZOL_GetFpgaStatus.
        cam->changeRegister(3, 77);
        ASSERT_EQ(c.call(), 0);
        ASSERT_EQ(ZOL_GetFpgaStatus(6, bits), 0);
        // Register 3 is bit 3 of the first byte, hence the mask 1 << 3 = 0x08.
        EXPECT_EQ(bits[0] & 0x08, 0x08) << "the change of register 3 was lost";
    }
}

TEST_F(EepromTest, FailedTransfersGiveTheirResults) {
    struct Case {
        const char* name;
        uint8_t failing;
        std::function<int()> call;
        // For sets and tables the code tells the failed step: 6 is the status poll before a write,
        // 7 the write itself and 5 a table read. A set whose header cannot be read gives 1, head
        // records give 1 in either direction, and ZOL_Check_CISFlash gives -2.
        int expected;
    } cases[] = {
        {"chunk write", kFlashWrite, [] { return ZOL_Save_Param(0); }, 7},
        {"clear write", kFlashWrite, [] { return ZOL_Clear_Default_Param(0); }, 7},
        {"record write", kFlashWrite, [] { return ZOL_Save_CIS_UseCountLimit(9); }, 1},
        {"header write", kFlashWrite, [] { return ZOL_Init_CISFlash(1); }, 1},
        {"status before a chunk", kGetDevStatus, [] { return ZOL_Save_Default_Param(0); }, 6},
        {"status before a record", kGetDevStatus, [] { return ZOL_Save_CIS_UseCount(1); }, 1},
        {"set header read", kFlashRead, [] { return ZOL_Load_Param(0); }, 1},
        {"chunk read", kFlashRead,
         [] {
             std::vector<uint8_t> t(8192);
             return ZOL_Load_Gamma_Table(1, t.data());
         },
         5},
        {"record read", kFlashRead,
         [] {
             int v = 0;
             return ZOL_Load_CIS_UseCount(&v);
         },
         1},
        {"check status", kGetDevStatus,
         [] {
             int s = 0;
             return ZOL_Check_CISFlash(&s);
         },
         -2},
        {"check header", kFlashRead,
         [] {
             int s = 0;
             return ZOL_Check_CISFlash(&s);
         },
         -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cam->failRequest(c.failing, true);
        EXPECT_EQ(c.call(), c.expected);
        // The failure is lifted after each case. Otherwise a status failure left on would stop a
        // later save before it reached the request that case is about.
        cam->failRequest(c.failing, false);
    }
}

TEST_F(EepromTest, WithoutACameraNothingIsSent) {
    cam->unplug();
    // The library needs a moment to notice the unplugging. Marking only after that keeps the last
    // traffic with the camera out of the final check.
    ASSERT_TRUE(waitFor([] { return !isConnected(); }));
    mark();
    // This is the size of the FPN table, the largest one, so a single buffer is big enough for
    // every call below.
    std::vector<uint8_t> table(42432);
    int value = 0;
    EXPECT_EQ(ZOL_Save_Param(0), 6);
    EXPECT_EQ(ZOL_Clear_Default_Param(0), 6);
    EXPECT_EQ(ZOL_Load_Param(0), 1);
    EXPECT_EQ(ZOL_Load_Default_Param(0), 1);
    EXPECT_EQ(ZOL_Load_Gamma_Table(0, table.data()), 5);
    EXPECT_EQ(ZOL_Load_CIS_FPN_Table(table.data(), &value), 5);
    EXPECT_EQ(ZOL_Save_CIS_DP_Table(0, table.data()), 6);
    EXPECT_EQ(ZOL_Save_CIS_UseCount(1), 1);
    EXPECT_EQ(ZOL_Load_CIS_UseCountLimit(&value), 1);
    EXPECT_EQ(ZOL_Load_CIS_SerialNo(table.data()), 1);
    EXPECT_EQ(ZOL_Check_CISFlash(&value), -2);
    EXPECT_EQ(ZOL_Init_CISFlash(0), 1);
    // Without request codes since() returns every transfer, so status polls and reads are ruled
    // out as well as writes.
    EXPECT_TRUE(since().empty());
}

TEST_F(EepromTest, NullPointersAreRejectedBeforeAnyTraffic) {
    EXPECT_EQ(ZOL_Save_Gamma_Table(0, nullptr), -1);
    EXPECT_EQ(ZOL_Load_Gamma_Table(0, nullptr), -1);
    EXPECT_EQ(ZOL_Save_CIS_DP_Table(0, nullptr), -1);
    EXPECT_EQ(ZOL_Load_CIS_DP_Table(1, nullptr), -1);
    EXPECT_EQ(ZOL_Save_CIS_FPN_Table(nullptr, 0), -1);
    // The gain pointer is valid here, which leaves the missing table as the only reason for the
    // -1.
    int gain = 0;
    EXPECT_EQ(ZOL_Load_CIS_FPN_Table(nullptr, &gain), -1);
    EXPECT_EQ(ZOL_Save_CIS_SerialNo(nullptr), -1);
    EXPECT_EQ(ZOL_Load_CIS_SerialNo(nullptr), -1);
    EXPECT_EQ(ZOL_Load_CIS_UseCount(nullptr), -1);
    EXPECT_EQ(ZOL_Load_CIS_UseCountLimit(nullptr), -1);
    EXPECT_EQ(ZOL_Check_CISFlash(nullptr), -1);
    EXPECT_TRUE(since().empty());
}

TEST_F(EepromTest, FpnTableLoadWithoutGainPointerStillFillsTheBuffer) {
    noBusyPeriod();
    const auto table = pattern(42432, 3);
    ASSERT_EQ(ZOL_Save_CIS_FPN_Table(table.data(), 0x0102), 0);
    std::vector<uint8_t> back(42432, 0);
    mark();
    // The result is -1 even though the table arrives whole, so a caller cannot take this code to
    // mean that the buffer is untouched.
    EXPECT_EQ(ZOL_Load_CIS_FPN_Table(back.data(), nullptr), -1);
    EXPECT_EQ(back, table);
    // 42432 / 64 = 663 reads, which is the table alone. The gain, a separate record, is not read
    // when there is nowhere to put it.
    EXPECT_EQ(since({kFlashRead}).size(), 663u);
}

TEST_F(EepromTest, FpnTableAndItsGainRoundTrip) {
    noBusyPeriod();
    const auto table = pattern(42432, 11);
    ASSERT_EQ(ZOL_Save_CIS_FPN_Table(table.data(), 0x1234), 0);
    const auto writes = checkedWrites(kCis);
    ASSERT_EQ(writes.size(), 664u);  // 663 chunks, then the gain
    for (size_t k = 0; k < 663; ++k) ASSERT_EQ(writes[k].flashAddress(), 0x2000 + 64 * k) << "chunk " << k;
    EXPECT_EQ(writes.back().flashAddress(), 0x28u);
    // The gain is stored with its high byte first, at 0x28 and so apart from the table. It is
    // written last, after all the table's chunks.
    EXPECT_EQ(writes.back().data, (std::vector<uint8_t>{0x12, 0x34}));
    EXPECT_EQ(eeprom(kCis, 0x2000, 42432), table);

    // The buffer is one chunk longer than the table, so a load that copied a chunk too many would
    // overwrite the 0xA5 at byte 42432.
    std::vector<uint8_t> back(42432 + 64, 0xA5);
    int gain = 0;
    ASSERT_EQ(ZOL_Load_CIS_FPN_Table(back.data(), &gain), 0);
    EXPECT_TRUE(std::equal(table.begin(), table.end(), back.begin()));
    EXPECT_EQ(back[42432], 0xA5);
    EXPECT_EQ(gain, 0x1234);
}

// Tables in both EEPROMs: where each selector lands, and the way back.
TEST_F(EepromTest, TablesLandAtTheirSelectorsAddress) {
    noBusyPeriod();
    struct Case {
        const char* name;
        int (*save)(int, const unsigned char*);
        int (*load)(int, unsigned char*);
        // Selectors outside the range fall back to the first table: gamma 7 lands at 0x8000 like
        // gamma 0, and DP -3 at 0x200 like DP 0.
        int selector;
        int which;
        uint32_t address;
        size_t bytes;
    } cases[] = {
        {"gamma 0", ZOL_Save_Gamma_Table, ZOL_Load_Gamma_Table, 0, kFx2, 0x8000, 8192},
        {"gamma 1", ZOL_Save_Gamma_Table, ZOL_Load_Gamma_Table, 1, kFx2, 0xA000, 8192},
        {"gamma 2", ZOL_Save_Gamma_Table, ZOL_Load_Gamma_Table, 2, kFx2, 0xC000, 8192},
        {"gamma 7", ZOL_Save_Gamma_Table, ZOL_Load_Gamma_Table, 7, kFx2, 0x8000, 8192},
        {"DP 0", ZOL_Save_CIS_DP_Table, ZOL_Load_CIS_DP_Table, 0, kCis, 0x200, 512},
        {"DP 1", ZOL_Save_CIS_DP_Table, ZOL_Load_CIS_DP_Table, 1, kCis, 0x400, 512},
        {"DP -3", ZOL_Save_CIS_DP_Table, ZOL_Load_CIS_DP_Table, -3, kCis, 0x200, 512},
    };
    unsigned seed = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets new contents. Gamma 7 shares its address with gamma 0, so with equal data
        // a save that did nothing would still pass.
        const auto table = pattern(c.bytes, ++seed);
        mark();
        ASSERT_EQ(c.save(c.selector, table.data()), 0);
        const auto writes = checkedWrites(c.which);
        // 8192 / 64 = 128 writes for a gamma table and 512 / 64 = 8 for a defective-pixel table.
        ASSERT_EQ(writes.size(), c.bytes / 64);
        EXPECT_EQ(writes.front().flashAddress(), c.address);
        EXPECT_EQ(eeprom(c.which, c.address, c.bytes), table);

        std::vector<uint8_t> back(c.bytes + 64, 0xA5);
        ASSERT_EQ(c.load(c.selector, back.data()), 0);
        EXPECT_TRUE(std::equal(table.begin(), table.end(), back.begin()));
        EXPECT_EQ(std::vector<uint8_t>(back.begin() + c.bytes, back.end()), std::vector<uint8_t>(64, 0xA5));
    }
}

TEST_F(EepromTest, SingleByteRecordsKeepTheLowEightBits) {
    struct Case {
        const char* name;
        int (*save)(int);
        int (*load)(int*);
        uint32_t address;
        int value;
        // The value modulo 256: 300 - 256 = 44, and both 511 and -1 become 255. Loading gives a
        // number from 0 to 255, so a saved -1 does not come back as -1.
        int stored;
    } cases[] = {
        {"use count 300", ZOL_Save_CIS_UseCount, ZOL_Load_CIS_UseCount, 0x20, 300, 44},
        {"use count 255", ZOL_Save_CIS_UseCount, ZOL_Load_CIS_UseCount, 0x20, 255, 255},
        {"use count -1", ZOL_Save_CIS_UseCount, ZOL_Load_CIS_UseCount, 0x20, -1, 255},
        {"limit 511", ZOL_Save_CIS_UseCountLimit, ZOL_Load_CIS_UseCountLimit, 0x24, 511, 255},
        {"limit 0", ZOL_Save_CIS_UseCountLimit, ZOL_Load_CIS_UseCountLimit, 0x24, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mark();
        ASSERT_EQ(c.save(c.value), 0);
        const auto writes = checkedWrites(kCis);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].flashAddress(), c.address);
        EXPECT_EQ(writes[0].length, 1);
        EXPECT_EQ(cam->eepromByte(kCis, c.address), c.stored);
        int back = -1;
        ASSERT_EQ(c.load(&back), 0);
        EXPECT_EQ(back, c.stored);
    }
}

TEST_F(EepromTest, SerialNumberIsFourteenBytesExactly) {
    // The zero in the middle and the non-text bytes after it show that the serial number is copied
    // by length and does not end at a NUL.
    const unsigned char serial[14] = {'S', 'N', '-', '0', '0', '4', '2', 0, 'x', 'y', 'z', 0xFE, 1, 2};
    ASSERT_EQ(ZOL_Save_CIS_SerialNo(serial), 0);
    const auto writes = checkedWrites(kCis);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].flashAddress(), 0x10u);
    EXPECT_EQ(writes[0].length, 14);
    // Two bytes more than a serial number, filled with 0xA5 to show that the load adds no
    // terminator and writes nothing beyond byte 13.
    unsigned char back[16];
    std::memset(back, 0xA5, sizeof back);
    ASSERT_EQ(ZOL_Load_CIS_SerialNo(back), 0);
    EXPECT_EQ(std::memcmp(back, serial, 14), 0);
    EXPECT_EQ(back[14], 0xA5);
    EXPECT_EQ(back[15], 0xA5);
}

TEST_F(EepromTest, FullInitialisationClearsEveryHeadRecord) {
    noBusyPeriod();
    // The two counts are made nonzero first, so that the zeros found later must come from the
    // initialisation.
    ASSERT_EQ(ZOL_Save_CIS_UseCount(77), 0);
    ASSERT_EQ(ZOL_Save_CIS_UseCountLimit(99), 0);
    // The initialisation stores the current raw gain next to the cleared FPN table, so 0x0234 is
    // expected at 0x28 as the bytes 0x02 and 0x34.
    ASSERT_EQ(ZOL_Set_RawGain(0x0234), 0);

    ASSERT_EQ(ZOL_Init_CISFlash(0), 0);
    EXPECT_EQ(eeprom(kCis, 0, 6), kHeader);
    EXPECT_EQ(eeprom(kCis, 0x10, 14), std::vector<uint8_t>(14, 0));
    EXPECT_EQ(cam->eepromByte(kCis, 0x20), 0);
    EXPECT_EQ(cam->eepromByte(kCis, 0x24), 0);
    std::vector<uint8_t> emptyDp;
    // An empty defective-pixel table is not all zeros. It holds the pair 0x01, 0xFF 256 times,
    // which fills its 512 bytes.
    for (int i = 0; i < 256; ++i) emptyDp.insert(emptyDp.end(), {0x01, 0xFF});
    EXPECT_EQ(eeprom(kCis, 0x200, 512), emptyDp);
    EXPECT_EQ(eeprom(kCis, 0x400, 512), emptyDp);
    EXPECT_EQ(eeprom(kCis, 0x2000, 42432), std::vector<uint8_t>(42432, 0));
    EXPECT_EQ(eeprom(kCis, 0x28, 2), (std::vector<uint8_t>{0x02, 0x34}));
    // Starts from a value that is not a head state, so the check below also proves that the call
    // filled it in.
    int state = -1;
    ASSERT_EQ(ZOL_Check_CISFlash(&state), 0);
    EXPECT_EQ(state, 2);
}

// The sensor head's EEPROM in its three states.
struct HeadCase {
    const char* name;
    const char* option;
    // The answer expected from ZOL_Check_CISFlash: 0 for an absent EEPROM, 1 for one without a
    // header and 2 for an initialised one.
    int state;
};

void PrintTo(const HeadCase& h, std::ostream* os) { *os << h.name; }

class CisHeadTest : public TracedSimLibrary, public ::testing::WithParamInterface<HeadCase> {
protected:
    // The head's state is an option of the simulated camera, so each case gets a camera of its
    // own. GetParam() can be used here because gtest sets the parameter before it creates the
    // fixture.
    std::string simOptions() const override { return std::string("fps=200,head=") + GetParam().option; }
};

TEST_P(CisHeadTest, CheckReportsTheHeadsState) {
    int state = -1;
    ASSERT_EQ(ZOL_Check_CISFlash(&state), 0);
    EXPECT_EQ(state, GetParam().state);
    const auto reads = since({kFlashRead});
    // Absence is known from the status read alone, so no flash read may follow. The other two
    // states differ only in the header, which takes one read of 16 bytes at address 0.
    if (GetParam().state == 0) {
        EXPECT_TRUE(reads.empty()) << "an absent EEPROM was read";
    } else {
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].flashType(), kCis);
        EXPECT_EQ(reads[0].flashAddress(), 0u);
        EXPECT_EQ(reads[0].length, 16);
    }
}

INSTANTIATE_TEST_SUITE_P(Heads, CisHeadTest,
                         ::testing::Values(HeadCase{"Absent", "none", 0}, HeadCase{"Blank", "blank", 1},
                                           HeadCase{"Initialised", "init", 2}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// Starts with a head EEPROM that has no header yet and keeps the helpers of EepromTest for
// checking the writes.
class BlankHeadTest : public EepromTest {
protected:
    std::string simOptions() const override { return "fps=200,head=blank"; }
};

TEST_F(BlankHeadTest, HeaderOnlyInitialisationMakesTheHeadInitialised) {
    // Mode 1 writes the six header bytes and nothing else, while mode 0 also resets the records
    // and tables. The header alone is enough for the state to become 2.
    ASSERT_EQ(ZOL_Init_CISFlash(1), 0);
    const auto writes = checkedWrites(kCis);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].flashAddress(), 0u);
    EXPECT_EQ(writes[0].data, kHeader);
    EXPECT_EQ(cam->eepromByte(kCis, 0x10), 0xFF) << "mode 1 touched the serial number";
    int state = -1;
    ASSERT_EQ(ZOL_Check_CISFlash(&state), 0);
    EXPECT_EQ(state, 2);
}

}  // namespace
}  // namespace zoltest
