// SPDX-License-Identifier: MIT
#include "gamma_file.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "common/file_replacement.h"

namespace zolformats {
namespace {

// One number as "%d" reads it: blanks, an optional sign, at least one digit.
// The value is kept modulo 65536, which gives the low 16 bits of any
// number however long.
bool parseNumber(const std::string& s, size_t& at, uint16_t& value) {
    while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
    bool negative = false;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) negative = s[at++] == '-';
    if (at >= s.size() || !std::isdigit(static_cast<unsigned char>(s[at]))) return false;
    uint16_t v = 0;
    while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])))
        v = uint16_t(v * 10u + unsigned(s[at++] - '0'));
    value = negative ? uint16_t(0u - v) : v;
    return true;
}

// The next line as a text-mode read of at most 255 characters gives it: a
// carriage return before the line feed is dropped, and `ended` tells whether
// the piece ends with its line end. False at the end of the stream.
bool nextLine(std::istream& in, std::string& line, bool& ended) {
    line.clear();
    ended = false;
    int c;
    while (line.size() < kGammaLineLimit && (c = in.get()) != std::char_traits<char>::eof()) {
        if (c == '\n') {
            ended = true;
            break;
        }
        if (c == '\r' && in.peek() == '\n') continue;
        line.push_back(char(c));
    }
    return ended || !line.empty();
}

}  // namespace

bool parseGammaLine(const std::string& line, uint16_t values[3]) {
    size_t at = 0;
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            if (at >= line.size() || line[at] != ',') return false;
            ++at;
        }
        if (!parseNumber(line, at, values[k])) return false;
    }
    return true;
}

bool readGammaFile(std::istream& in, GammaTables& tables) {
    GammaTables read{};
    size_t count = 0;
    std::string line;
    bool ended = false;
    while (count < kGammaEntries && nextLine(in, line, ended)) {
        if (!line.empty() && (line[0] == '#' || line[0] == ';' || line[0] == '/')) continue;
        if (line.size() + (ended ? 1 : 0) < 6) continue;
        uint16_t v[3];
        if (!parseGammaLine(line, v)) continue;
        for (size_t t = 0; t < kGammaTableCount; ++t) setGammaEntry(read, t, count, v[t]);
        ++count;
    }
    if (count < kGammaEntries) return false;
    tables = read;
    return true;
}

bool writeGammaFile(std::ostream& out, const GammaTables& tables) {
    std::string text;
    text.reserve(kGammaEntries * 20);
    for (size_t i = 0; i < kGammaEntries; ++i) {
        for (size_t t = 0; t < kGammaTableCount; ++t) {
            if (t) text += ',';
            text += std::to_string(gammaEntry(tables, t, i));
        }
        text += "\r\n";
    }
    out.write(text.data(), std::streamsize(text.size()));
    out.flush();
    return bool(out);
}

bool readGammaFile(const std::string& path, GammaTables& tables) {
    std::ifstream in(path, std::ios::binary);
    return in && readGammaFile(in, tables);
}

zolcommon::WriteResult writeGammaFile(const std::string& path, const GammaTables& tables) {
    std::ostringstream text;
    writeGammaFile(text, tables);
    return zolcommon::FileReplacement::replaceWhole(path, text.view());
}

}  // namespace zolformats
