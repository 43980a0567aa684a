// SPDX-License-Identifier: MIT
// The gamma table file: what a file must hold to be read, which lines count,
// and that a written file reads back as the same tables.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/gamma_file.h"

using namespace zolformats;

namespace {

// Data line i of the identity file: "i,i,i".
std::string identityLine(size_t i) {
    const std::string v = std::to_string(i);
    return v + "," + v + "," + v;
}

// The lines joined with `end`, with or without a final line end.
std::string join(const std::vector<std::string>& lines, const std::string& end, bool finalEnd = true) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i + 1 < lines.size() || finalEnd) text += end;
    }
    return text;
}

std::vector<std::string> identityLines(size_t count) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i) lines.push_back(identityLine(i));
    return lines;
}

GammaTables tablesOf(uint16_t (*entry)(size_t table, size_t index)) {
    GammaTables t{};
    for (size_t n = 0; n < kGammaTableCount; ++n)
        for (size_t i = 0; i < kGammaEntries; ++i) setGammaEntry(t, n, i, entry(n, i));
    return t;
}

GammaTables filled(uint8_t byte) {
    GammaTables t;
    t.fill(byte);
    return t;
}

}  // namespace

// Files that hold 4096 usable data lines among other lines, or do not.
TEST(GammaFileRead, WhichLinesCount) {
    std::vector<std::string> interleaved;
    for (size_t i = 0; i < kGammaEntries; ++i) {
        if (i % 1000 == 0) interleaved.insert(interleaved.end(), {"# comment", "; 1,2,3", "// 7,7,7", "", "  "});
        interleaved.push_back(identityLine(i));
        if (i % 777 == 1) interleaved.insert(interleaved.end(), {"garbage", "1;2;3", "x1,2,3", "12,13", "1 ,2,3"});
    }
    interleaved.insert(interleaved.end(), {"# trailing comment", ""});

    // "1,2,3" is five characters: read only with its line end, so the last
    // line counts in a file that ends with a line end and not otherwise.
    std::vector<std::string> shortLast = identityLines(kGammaEntries - 1);
    shortLast.push_back("1,2,3");
    std::vector<std::string> shortFirst = identityLines(kGammaEntries);
    shortFirst.insert(shortFirst.begin(), "9,9,9");

    const GammaTables identity = tablesOf([](size_t, size_t i) { return uint16_t(i); });
    const GammaTables lastIs123 = tablesOf([](size_t n, size_t i) { return uint16_t(i == 4095 ? n + 1 : i); });
    const GammaTables firstIs9 = tablesOf([](size_t, size_t i) { return uint16_t(i == 0 ? 9 : i - 1); });
    struct Case {
        const char* name;
        std::string text;
        std::optional<GammaTables> read;  // nothing: the file is rejected
    };
    const Case cases[] = {
        {"4096 lines, CRLF", join(identityLines(kGammaEntries), "\r\n"), identity},
        {"4096 lines, LF", join(identityLines(kGammaEntries), "\n"), identity},
        {"no final line end", join(identityLines(kGammaEntries), "\r\n", false), identity},
        {"comments, blank and garbage lines anywhere", join(interleaved, "\r\n"), identity},
        {"4095 lines", join(identityLines(kGammaEntries - 1), "\r\n"), std::nullopt},
        {"empty file", "", std::nullopt},
        {"five-character last line with its line end", join(shortLast, "\n"), lastIs123},
        {"five-character last line with CRLF", join(shortLast, "\r\n"), lastIs123},
        {"five-character last line without line end", join(shortLast, "\n", false), std::nullopt},
        {"4097 lines: the first 4096 are read", join(shortFirst, "\n"), firstIs9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.text);
        GammaTables t = filled(0xAB);
        ASSERT_EQ(readGammaFile(in, t), c.read.has_value());
        EXPECT_EQ(t, c.read.value_or(filled(0xAB))) << "a rejected file leaves the tables alone";
    }
}

TEST(GammaFileRead, ValuesKeepTheirLow16Bits) {
    struct Case {
        const char* line;
        bool parsed;
        uint16_t v[3];
    };
    const Case cases[] = {
        {"0,1,65535", true, {0, 1, 65535}},
        {"65536,70000,-1", true, {0, 4464, 65535}},
        {"99999999999999999999,-65536,+7", true, {65535, 0, 7}},
        {" 5, 6, 7 trailing text", true, {5, 6, 7}},
        {"1,2", false, {}},
        {"1,,3", false, {}},
        {"a,b,c", false, {}},
        {"1 ,2,3", false, {}},
    };
    for (const Case& c : cases) {
        uint16_t v[3] = {};
        ASSERT_EQ(parseGammaLine(c.line, v), c.parsed) << c.line;
        if (c.parsed) {
            EXPECT_EQ(std::vector<uint16_t>(v, v + 3), std::vector<uint16_t>(c.v, c.v + 3)) << c.line;
        }
    }
}

// The written file: 4096 CRLF lines of "%d,%d,%d", which read back as the
// same tables, whatever their values.
TEST(GammaFileWrite, WritesCrlfLinesThatReadBackTheSame) {
    GammaTables t{};
    for (size_t n = 0; n < kGammaTableCount; ++n)
        for (size_t i = 0; i < kGammaEntries; ++i)
            setGammaEntry(t, n, i, uint16_t(i * 37 + n * 9001 + (i & 1) * 60000));
    std::ostringstream out;
    ASSERT_TRUE(writeGammaFile(out, t));
    const std::string text = out.str();

    std::string first = text.substr(0, text.find("\r\n"));
    EXPECT_EQ(first, std::to_string(gammaEntry(t, 0, 0)) + "," + std::to_string(gammaEntry(t, 1, 0)) + "," +
                         std::to_string(gammaEntry(t, 2, 0)));
    size_t crlf = 0, lf = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        lf += text[i] == '\n';
        crlf += text[i] == '\n' && i > 0 && text[i - 1] == '\r';
    }
    EXPECT_EQ(lf, kGammaEntries);
    EXPECT_EQ(crlf, kGammaEntries);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

    std::istringstream in(text);
    GammaTables back{};
    ASSERT_TRUE(readGammaFile(in, back));
    EXPECT_EQ(back, t);
}

TEST(GammaFileWrite, PathsThatCannotBeUsed) {
    GammaTables t{};
    EXPECT_FALSE(writeGammaFile(std::string("/nonexistent-folder/gamma.txt"), t));
    EXPECT_FALSE(readGammaFile(std::string("/nonexistent-folder/gamma.txt"), t));
}
