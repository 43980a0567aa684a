// SPDX-License-Identifier: MIT
// Parameter Set/Get exports, the parameter image, the data format and the
// register-table moves, against the simulated camera.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "ZOL_API.h"
#include "control_trace.h"
#include "parameter_families.h"
#include "parameter_image.h"

namespace zoltest {
namespace {

// A failed copy is recorded with EXPECT, not ASSERT, because a function that returns a value can't
// use ASSERT; the caller still gets a vector of full size, so its indexing stays in range.
std::vector<uint8_t> imageBytes() {
    std::vector<uint8_t> image(zol::kParameterImageSize);
    EXPECT_TRUE(zol::copyImage(image.data(), image.size())) << "the library is not running";
    return image;
}

// Register words start at image offset 64 and are stored high byte first, so register 2 sits at
// offsets 68 and 69 and register 255 at 574 and 575. The tests take 0xFFFF to mean that nothing
// has been mirrored into the word yet. Each call copies the whole image afresh, so it shows the
// state at that moment.
uint16_t imageWord(unsigned r) {
    const auto image = imageBytes();
    return uint16_t(image[64 + 2 * r] << 8 | image[64 + 2 * r + 1]);
}

using ParameterTest = TracedSimLibrary;

TEST_F(ParameterTest, EveryParameterReachesItsRegisterAndOnlyMirroredOnesTheImage) {
    for (const Family& f : kFamilies) {
        for (int ch = 0; ch < f.channels; ++ch) {
            SCOPED_TRACE(std::string(f.name) + " channel " + std::to_string(ch));
            const unsigned r = f.firstRegister + unsigned(ch);
            const int value = sampleValue(f, ch);
            ASSERT_EQ(f.set(ch, value), 0);
            // The expected word is taken from the camera, not computed here, so this test shows
            // only that image and camera agree. The exact encodings are pinned by the tests with
            // literal values below.
            const uint16_t wire = cam->reg(0, uint16_t(r));
            EXPECT_EQ(imageWord(r), f.mirrored ? wire : 0xFFFF);

            int back = 12345;
            ASSERT_EQ(f.get(ch, &back), 0);
            EXPECT_EQ(back, value);
            // Checked again because a Get can also write the image: reading a register that is not
            // mirrored must leave its word at 0xFFFF.
            EXPECT_EQ(imageWord(r), f.mirrored ? wire : 0xFFFF);
        }
    }
}

// Values the camera holds, written behind the library's back, come back decoded
// and (for mirrored registers) land in the image as they travelled.
TEST_F(ParameterTest, GetDecodesTheCameraValueAndMirrorsIt) {
    // Color matrix values are 9-bit two's complement: 0x01FF is 511 - 512 = -1, and 0x0100 is 256
    // - 512 = -256. Gains are sign and magnitude: in 0x0105 the low byte gives 5 and bit 0 of the
    // high byte makes it -5. Black Level is plain unsigned, so 0xFFFE is 65534 and not -2.
    struct Case {
        int (*get)(int*);
        unsigned reg;
        uint16_t raw;
        int expected;
        bool mirrored;
    } cases[] = {
        {[](int* v) { return ZOL_Get_ColorMatrix(0, v); }, 19, 0x01FF, -1, true},
        {[](int* v) { return ZOL_Get_ColorMatrix(0, v); }, 19, 0x00FF, 255, true},
        {[](int* v) { return ZOL_Get_ColorMatrix(8, v); }, 27, 0x0100, -256, true},
        {[](int* v) { return ZOL_Get_GainRB(1, v); }, 18, 0x0105, -5, true},
        {[](int* v) { return ZOL_Get_GainRB(0, v); }, 17, 0x0205, 5, true},  // only bit 0 is the sign
        {[](int* v) { return ZOL_Get_GainYC(2, v); }, 30, 0x01FF, -255, true},
        {[](int* v) { return ZOL_Get_BlackLevel(v); }, 2, 0xFFFE, 65534, true},
        {[](int* v) { return ZOL_Get_DP_Corr(v); }, 37, 0x0001, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("register " + std::to_string(c.reg) + " raw " + std::to_string(c.raw));
        cam->setReg(0, uint16_t(c.reg), c.raw);
        // Starts a new trace window; without it the reads of earlier cases would be counted and
        // the size check below would fail from the second case on.
        mark();
        int value = 0;
        ASSERT_EQ(c.get(&value), 0);
        EXPECT_EQ(value, c.expected);
        // The image must hold the raw word, not a re-encoded one: 0x0205 decodes to 5, yet its
        // ignored high bit has to survive in the image.
        EXPECT_EQ(imageWord(c.reg), c.mirrored ? c.raw : 0xFFFF);
        const auto reads = since({kDeviceRead});
        ASSERT_EQ(reads.size(), 1u);
        // In USB terms 0xC0 is a vendor request to the device with data coming in; the writes
        // checked further down use 0x40, the same with data going out.
        EXPECT_EQ(reads[0].requestType, 0xC0);
        EXPECT_EQ(reads[0].value, 0);
        EXPECT_EQ(reads[0].index, int(c.reg));
        EXPECT_EQ(reads[0].length, 2);
    }
}

TEST_F(ParameterTest, SetSendsTheEncodedBytesAndCutsOutOfRangeValues) {
    // Out-of-range values are cut to the field, not clamped or refused. 70000 is 0x11170 and keeps
    // 0x1170. A gain of 300 (0x12C) keeps only the magnitude byte 0x2C, and INT_MIN keeps its sign
    // with a magnitude byte of 0. The matrix keeps 9 bits: -257 becomes 0x0FF, and 300 goes out as
    // 0x12C, which a Get would decode as 300 - 512 = -212.
    struct Case {
        int (*set)(int);
        int value;
        unsigned reg;
        uint8_t b0, b1;
    } cases[] = {
        {[](int v) { return ZOL_Set_BlackLevel(v); }, 300, 2, 0x01, 0x2C},
        {[](int v) { return ZOL_Set_BlackLevel(v); }, 70000, 2, 0x11, 0x70},
        {[](int v) { return ZOL_Set_BlackLevel(v); }, -1, 2, 0xFF, 0xFF},
        {[](int v) { return ZOL_Set_GainRB(1, v); }, -5, 18, 0x01, 0x05},
        {[](int v) { return ZOL_Set_GainRB(0, v); }, 300, 17, 0x00, 0x2C},
        {[](int v) { return ZOL_Set_GainRB(0, v); }, INT_MIN, 17, 0x01, 0x00},
        {[](int v) { return ZOL_Set_GainYC(2, v); }, -255, 30, 0x01, 0xFF},
        {[](int v) { return ZOL_Set_ColorMatrix(0, v); }, -1, 19, 0x01, 0xFF},
        {[](int v) { return ZOL_Set_ColorMatrix(4, v); }, -256, 23, 0x01, 0x00},
        {[](int v) { return ZOL_Set_ColorMatrix(8, v); }, 300, 27, 0x01, 0x2C},
        {[](int v) { return ZOL_Set_ColorMatrix(8, v); }, -257, 27, 0x00, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("register " + std::to_string(c.reg) + " value " + std::to_string(c.value));
        mark();
        ASSERT_EQ(c.set(c.value), 0);
        const auto writes = since({kDeviceWrite});
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].requestType, 0x40);
        EXPECT_EQ(writes[0].value, 0);
        EXPECT_EQ(writes[0].index, int(c.reg));
        EXPECT_EQ(writes[0].length, 2);
        EXPECT_EQ(writes[0].data, (std::vector<uint8_t>{c.b0, c.b1}));
        const auto image = imageBytes();
        EXPECT_EQ(image[64 + 2 * c.reg], c.b0);
        EXPECT_EQ(image[64 + 2 * c.reg + 1], c.b1);
    }
    // The example the camera's documentation gives: Black Level 300 at image offsets 68, 69.
    ASSERT_EQ(ZOL_Set_BlackLevel(300), 0);
    EXPECT_EQ(imageBytes()[68], 0x01);
    EXPECT_EQ(imageBytes()[69], 0x2C);
}

TEST_F(ParameterTest, BadChannelsAndNullPointersSendNothing) {
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        // Pairs with one channel drop the channel argument in their wrapper, so a bad channel
        // can't be rejected there and a Set would really be sent.
        if (f.channels > 1) {
            for (int ch : {-1, f.channels, f.channels + 1, INT_MAX, INT_MIN}) {
                int value = 0;
                EXPECT_EQ(f.set(ch, 1), -1) << "channel " << ch;
                EXPECT_EQ(f.get(ch, &value), -1) << "channel " << ch;
                EXPECT_EQ(f.get(ch, nullptr), -1) << "channel " << ch;
            }
        }
        // Channel 0 is valid for each family, so the null pointer alone must cause this -1.
        EXPECT_EQ(f.get(0, nullptr), -1);
    }
    EXPECT_EQ(ZOL_Get_CIS_Connect(nullptr), -1);
    EXPECT_EQ(ZOL_Get_FPGA_Ver(nullptr), -1);
    EXPECT_EQ(ZOL_Get_DataFormat(nullptr), -1);
    EXPECT_TRUE(since().empty()) << "a rejected call reached the camera";
    // A rejected Set must not leave its value in the image either, so each register word has to be
    // untouched.
    for (unsigned r = 0; r < 256; ++r) ASSERT_EQ(imageWord(r), 0xFFFF) << "register " << r;
}

TEST_F(ParameterTest, FailedTransferLeavesTheImageAlone) {
    cam->failNextTransfers(1);
    EXPECT_EQ(ZOL_Set_BlackLevel(300), 1);
    EXPECT_EQ(imageWord(2), 0xFFFF);

    // A value other than 0xFFFF, so that a Get which mirrored despite the failed transfer would
    // show in the image.
    cam->setReg(0, 3, 0x0042);
    cam->failNextTransfers(1);
    int value = 0;
    EXPECT_EQ(ZOL_Get_ExposureTime(&value), 1);
    EXPECT_EQ(imageWord(3), 0xFFFF);
}

TEST_F(ParameterTest, WithoutACameraEveryCallAnswersOneAndSendsNothing) {
    cam->unplug();
    // The library notices the unplugging only after a while; marking after this wait keeps
    // requests sent in the meantime out of the count.
    ASSERT_TRUE(waitFor([] { return !isConnected(); }));
    mark();
    int value = 0;
    EXPECT_EQ(ZOL_Set_BlackLevel(300), 1);
    EXPECT_EQ(ZOL_Get_BlackLevel(&value), 1);
    // Channel 3 is the last valid one of four, so the answer is 1 for the absent camera and not -1
    // for a bad argument.
    EXPECT_EQ(ZOL_Set_Hysteresis(3, 1), 1);
    EXPECT_EQ(ZOL_Get_FPGA_Ver(&value), 1);
    EXPECT_EQ(ZOL_Set_DataFormat(1), 1);
    EXPECT_EQ(ZOL_Get_DataFormat(&value), 1);
    std::vector<uint8_t> table(8192);
    EXPECT_EQ(ZOL_Set_Gamma_Table(0, table.data()), 1);
    EXPECT_EQ(ZOL_Get_DP_Table(0, table.data()), 1);
    EXPECT_EQ(imageWord(2), 0xFFFF);
    EXPECT_TRUE(since().empty());
}

TEST_F(ParameterTest, ReadOnlyRegistersAreNotMirrored) {
    int version = 0;
    ASSERT_EQ(ZOL_Get_FPGA_Ver(&version), 0);
    EXPECT_EQ(version, cam->options().fpgaVersion);
    int connected = -1;
    ASSERT_EQ(ZOL_Get_CIS_Connect(&connected), 0);
    EXPECT_EQ(connected, cam->reg(0, 48));
    EXPECT_EQ(imageWord(255), 0xFFFF);
    EXPECT_EQ(imageWord(48), 0xFFFF);
}

TEST_F(ParameterTest, DataFormatIsStatusEntryTwo) {
    // 0x101 shows that only the low byte travels: it is sent, and read back, as 1. The 0 before it
    // ensures that this 1 is not left over from the first round.
    for (int format : {1, 0, 0x101}) {
        SCOPED_TRACE(format);
        mark();
        ASSERT_EQ(ZOL_Set_DataFormat(format), 0);
        const auto sent = since({kSetDevStatus});
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].requestType, 0x40);
        EXPECT_EQ(sent[0].index, 2);
        EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{0, uint8_t(format & 0xFF), 0}));
        int back = -1;
        ASSERT_EQ(ZOL_Get_DataFormat(&back), 0);
        EXPECT_EQ(back, format & 0xFF);
    }
}

// ---- register tables ----

struct TableCase {
    const char* name;
    int selector;
    // Each register takes two bytes of the buffer, so 512 bytes from 0x100 cover registers 0x100
    // to 0x1FF.
    unsigned firstRegister;
    size_t bytes;
    int (*set)(int, const unsigned char*);
    int (*get)(int, unsigned char*);
};

// Selectors 7 and 5 have no table of their own and must land on table 0. They also tell this
// fallback from wrapping round, as 7 modulo 2 would pick DP1 and 5 modulo 3 would pick Gamma2. The
// FPN wrappers ignore the selector.
const TableCase kTables[] = {
    {"DP0", 0, 0x100, 512, ZOL_Set_DP_Table, ZOL_Get_DP_Table},
    {"DP1", 1, 0x200, 512, ZOL_Set_DP_Table, ZOL_Get_DP_Table},
    {"DP7", 7, 0x100, 512, ZOL_Set_DP_Table, ZOL_Get_DP_Table},
    {"Gamma0", 0, 0xC000, 8192, ZOL_Set_Gamma_Table, ZOL_Get_Gamma_Table},
    {"Gamma1", 1, 0xD000, 8192, ZOL_Set_Gamma_Table, ZOL_Get_Gamma_Table},
    {"Gamma2", 2, 0xE000, 8192, ZOL_Set_Gamma_Table, ZOL_Get_Gamma_Table},
    {"Gamma5", 5, 0xC000, 8192, ZOL_Set_Gamma_Table, ZOL_Get_Gamma_Table},
    {"FPN", 0, 0x1000, 42432, [](int, const unsigned char* b) { return ZOL_Set_FPN_Table(b); },
     [](int, unsigned char* b) { return ZOL_Get_FPN_Table(b); }},
};

// The same seed gives the same bytes, so a failing run can be repeated.
std::vector<uint8_t> pattern(size_t bytes, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(bytes);
    for (auto& b : v) b = uint8_t(rng() | 1);  // never 0, so an unwritten register shows
    return v;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TableCase; without it a failure would print the parameter as raw bytes.
void PrintTo(const TableCase& t, std::ostream* os) { *os << t.name; }

class TableMoveTest : public TracedSimLibrary, public ::testing::WithParamInterface<TableCase> {};

TEST_P(TableMoveTest, MovesThirtyTwoRegistersPerTransferInAscendingOrder) {
    const TableCase& t = GetParam();
    const auto table = pattern(t.bytes, t.firstRegister + t.selector);
    ASSERT_EQ(t.set(t.selector, table.data()), 0);

    const auto writes = since({kDeviceWrite});
    // 32 registers of two bytes make 64 bytes a transfer: 8 transfers for a DP table, 128 for a
    // gamma table and 663 for FPN. The size is asserted first because the loop relies on it to
    // stay inside the table.
    ASSERT_EQ(writes.size(), t.bytes / 64);
    for (size_t k = 0; k < writes.size(); ++k) {
        ASSERT_EQ(writes[k].value, 0);
        ASSERT_EQ(writes[k].index, int(t.firstRegister + 32 * k)) << "transfer " << k;
        ASSERT_EQ(writes[k].length, 64);
        ASSERT_TRUE(std::equal(writes[k].data.begin(), writes[k].data.end(), table.begin() + 64 * k));
    }
    // Checks what the camera stored, not only what was sent: the first byte of each pair must be
    // the high half of the register.
    for (size_t i = 0; i < t.bytes / 2; ++i) {
        ASSERT_EQ(cam->reg(0, uint16_t(t.firstRegister + i)), uint16_t(table[2 * i] << 8 | table[2 * i + 1]))
            << "register " << t.firstRegister + i;
    }

    // Read back into a buffer with guard bytes on both sides.
    std::vector<uint8_t> back(t.bytes + 128, 0xA5);
    mark();
    // The table goes between two guards of 64 bytes, each as long as one transfer, so a move that
    // starts one chunk early or runs one too far changes guard bytes instead of memory outside the
    // vector.
    ASSERT_EQ(t.get(t.selector, back.data() + 64), 0);
    EXPECT_EQ(since({kDeviceRead}).size(), t.bytes / 64);
    EXPECT_TRUE(std::equal(table.begin(), table.end(), back.begin() + 64));
    for (size_t i = 0; i < 64; ++i) {
        ASSERT_EQ(back[i], 0xA5);
        ASSERT_EQ(back[back.size() - 1 - i], 0xA5);
    }
    // Tables never touch the image.
    for (unsigned r = 0; r < 256; ++r) ASSERT_EQ(imageWord(r), 0xFFFF);
}

INSTANTIATE_TEST_SUITE_P(Tables, TableMoveTest, ::testing::ValuesIn(kTables),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(ParameterTest, TableExportsRejectNullBuffers) {
    EXPECT_EQ(ZOL_Set_DP_Table(0, nullptr), -1);
    EXPECT_EQ(ZOL_Get_DP_Table(1, nullptr), -1);
    EXPECT_EQ(ZOL_Set_FPN_Table(nullptr), -1);
    EXPECT_EQ(ZOL_Get_FPN_Table(nullptr), -1);
    EXPECT_EQ(ZOL_Set_Gamma_Table(2, nullptr), -1);
    EXPECT_EQ(ZOL_Get_Gamma_Table(0, nullptr), -1);
    EXPECT_TRUE(since().empty());
}

// The camera goes away after 100 transfers of an FPN table: the move reports
// 1 and the camera keeps the chunks sent before, and nothing after them.
TEST_F(SimLibrary, TableMoveFailingMidwayKeepsTheChunksAlreadySent) {
    const auto table = pattern(42432, 7);
    // Zero marks a register as unwritten, since the pattern holds no zero byte.
    for (uint16_t i = 0; i < 21216; ++i) cam->setReg(0, uint16_t(0x1000 + i), 0);
    cam->unplugAfterTransfers(100);
    ASSERT_EQ(ZOL_Set_FPN_Table(table.data()), 1);

    // 100 transfers of 32 registers are 3200, so 0x1000 to 0x1C7F hold table data and 0x1C80 is
    // the first that must still be 0.
    const size_t written = 100 * 32;
    for (size_t i = 0; i < 21216; ++i) {
        const uint16_t expected = i < written ? uint16_t(table[2 * i] << 8 | table[2 * i + 1]) : 0;
        ASSERT_EQ(cam->reg(0, uint16_t(0x1000 + i)), expected) << "register " << 0x1000 + i;
    }
}

}  // namespace
}  // namespace zoltest
