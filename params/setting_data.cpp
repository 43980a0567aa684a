// SPDX-License-Identifier: MIT
#include "params/setting_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "common/file_replacement.h"

namespace zolparams {
namespace {

// Converts between the camera's 42 values and the text of a setting data file, and moves them to
// and from the camera. Saving calls the getters, formats with settingDataText and replaces the
// file; loading reads the file whole, has checkSettingData judge it, and only then calls the
// setters. Both directions go through fileOrder(), so that index k of SettingValues, line k + 2 of
// the file and one table row stay matched.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A line without the white space around it (a carriage return before its
// line feed included).
std::string_view trimmed(std::string_view line) {
    size_t first = 0, last = line.size();
    while (first < last && isSpace(line[first])) ++first;
    while (last > first && isSpace(line[last - 1])) --last;
    return line.substr(first, last - first);
}

// A whole decimal number with an optional sign that fits an int.
bool wholeNumber(std::string_view word, int* out) {
    size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '-' || word[i] == '+')) negative = word[i++] == '-';
    // Refuses an empty word and a lone sign.
    if (i == word.size()) return false;
    long long v = 0;
    for (; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9') return false;
        v = v * 10 + (word[i] - '0');
        // Stops before v can overflow, however many digits follow. 2147483648 itself must pass
        // here, since with a minus sign it is the smallest int; without one the range test below
        // refuses it.
        if (v > 1LL + std::numeric_limits<int>::max()) return false;
    }
    if (negative) v = -v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    *out = int(v);
    return true;
}

// The rows in file order.
const std::array<const CameraParameter*, kSettingFileValueCount>& fileOrder() {
    static const auto order = [] {
        // The loops over this array dereference every entry, so the table's filePosition values
        // must cover 0 to kSettingFileValueCount - 1 without a gap or a duplicate. The pointers
        // refer to the table's own rows, which must stay in place.
        std::array<const CameraParameter*, kSettingFileValueCount> rows{};
        for (const CameraParameter& p : cameraParameters()) rows[size_t(p.filePosition)] = &p;
        return rows;
    }();
    return order;
}

void tell(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

// Reads a regular file whole; false with the reason otherwise.
bool readWhole(const std::string& path, std::string* text, std::string* why) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, which the
    // regular file test then refuses.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        tell(why, path + ": " + std::strerror(errno));
        return false;
    }
    struct stat st {};
    // Asks the open descriptor and not the path, so the file tested is the one that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        tell(why, path + ": not a regular file");
        return false;
    }
    text->clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            // The reason is taken before close, which may change errno.
            tell(why, path + ": " + std::strerror(errno));
            ::close(fd);
            return false;
        }
        text->append(buffer, size_t(n));
        // Tested after each append, so the text can pass 1 MiB by at most one buffer before it is
        // refused.
        if (text->size() > (1u << 20)) {  // a setting data file is about 200 bytes
            ::close(fd);
            tell(why, path + ": too large for a setting data file");
            return false;
        }
    }
    ::close(fd);
    return true;
}

}  // namespace

// Sign and magnitude reach equally far both ways, while nine bits in two's complement reach one
// further below zero. These are limits of the register; the range an operator may set is checked
// by settableCameraValue.
WireRange wireRange(const CameraParameter& p) {
    switch (p.id) {
    case kRedGain:
    case kBlueGain:
    case kYGain:
    case kCbGain:
    case kCrGain: return {-255, 255};  // sign and magnitude byte
    case kMatrixRr:
    case kMatrixRg:
    case kMatrixRb:
    case kMatrixGr:
    case kMatrixGg:
    case kMatrixGb:
    case kMatrixBr:
    case kMatrixBg:
    case kMatrixBb: return {-256, 255};  // 9 bits
    default: return {0, 65535};          // a 16-bit register
    }
}

std::string settingDataText(const SettingValues& values) {
    std::string text = std::string(kSettingDataHeader) + "\n";
    // The last value gets its line feed too; without it checkSettingData would report the line as
    // Unended.
    for (int v : values) text += std::to_string(v) + "\n";
    return text;
}

bool settableCameraValue(const CameraParameter& p, int value) {
    if (p.mapping == Mapping::Same) return value >= p.minimum && value <= p.maximum;
    // A mapping may leave gaps, so each shown value is tried instead of comparing the ends. If
    // shown 0, 1, 2 are sent as 0, 2, 3, then the camera value 1 is refused.
    for (int shown = p.minimum; shown <= p.maximum; ++shown)
        if (p.toCamera(shown) == value) return true;
    return false;
}

std::string SettingDataCheck::message() const {
    const std::string at = "line " + std::to_string(line);
    switch (outcome) {
    case Good: return "good";
    case WrongHeader: return "the first line is not the setting data header";
    case TooShort: return "the file ends before value line " + std::to_string(line);
    case Unended: return at + " is not ended by a line feed (the file was cut)";
    case NotANumber: return at + " is not a whole number";
    case OutOfRange: {
        const CameraParameter& p = *fileOrder()[size_t(line - 2)];
        return at + " is out of range for " + p.name;
    }
    case TooLong: return "the file has more than " + std::to_string(kSettingFileValueCount + 1) + " lines";
    }
    return {};
}

SettingDataCheck checkSettingData(std::string_view text) {
    SettingDataCheck check;
    size_t pos = 0;
    // The next line without its line feed; false at the end of the text or
    // (with *unended set) for a last line that has no line feed.
    auto nextLine = [&](std::string_view* line, bool* unended) {
        *unended = false;
        // Nothing left at all is told apart from a cut line: here unended stays false and a
        // missing value line becomes TooShort.
        if (pos >= text.size()) return false;
        const size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            *unended = true;
            pos = text.size();
            return false;
        }
        *line = text.substr(pos, end - pos);
        pos = end + 1;
        return true;
    };
    std::string_view line;
    bool unended = false;
    // A header that lacks its line feed also ends up here, even if its text is right.
    if (!nextLine(&line, &unended) || trimmed(line) != kSettingDataHeader) {
        check.outcome = SettingDataCheck::WrongHeader;
        return check;
    }
    for (size_t k = 0; k < fileOrder().size(); ++k) {
        // Set before the line is read, so that every failure below carries its number.
        check.line = int(k) + 2;
        if (!nextLine(&line, &unended)) {
            check.outcome = unended ? SettingDataCheck::Unended : SettingDataCheck::TooShort;
            return check;
        }
        int v = 0;
        if (!wholeNumber(trimmed(line), &v)) {
            check.outcome = SettingDataCheck::NotANumber;
            return check;
        }
        if (!settableCameraValue(*fileOrder()[k], v)) {
            check.outcome = SettingDataCheck::OutOfRange;
            return check;
        }
        check.values[k] = v;
    }
    // After the last line feed pos may equal the text's size, for which substr gives an empty
    // view. Blank lines at the end pass as well.
    if (!trimmed(text.substr(pos)).empty()) {
        check.line = kSettingFileValueCount + 2;
        check.outcome = SettingDataCheck::TooLong;
        return check;
    }
    // The loop left the number of the last value line here.
    check.line = 0;
    return check;
}

SettingDataResult saveSettingDataFile(const std::string& path, std::string* why) {
    // The file is made before the camera is asked, so that a file that
    // cannot be made is told as such.
    zolcommon::FileReplacement file(path);
    std::string failure;
    if (!file.open(&failure)) {
        tell(why, failure);
        return SettingDataResult::FileError;
    }
    SettingValues values{};
    int holder = 0;  // one holder: a failed getter leaves the previous value
    int failed = 0;
    // If the getters give 10, a failure and 12, the file gets 10, 10, 12; a failure in the first
    // row gives 0.
    for (size_t k = 0; k < fileOrder().size(); ++k) {
        if (fileOrder()[k]->get(&holder) != 0) ++failed;
        values[k] = holder;
    }
    if (!file.write(settingDataText(values), &failure) || !file.commit(&failure)) {
        tell(why, failure);
        return SettingDataResult::FileError;
    }
    // Tested only after the commit, so a CameraError still leaves a newly written file with a line
    // for each parameter.
    if (failed) {
        tell(why, std::to_string(failed) + " camera reads failed");
        return SettingDataResult::CameraError;
    }
    return SettingDataResult::Done;
}

SettingDataResult readSettingDataFile(const std::string& path, SettingValues* values, std::string* why) {
    std::string text;
    if (!readWhole(path, &text, why)) return SettingDataResult::FileError;
    const SettingDataCheck check = checkSettingData(text);
    // On any refusal the caller's values are left untouched.
    if (check.outcome != SettingDataCheck::Good) {
        tell(why, path + ": " + check.message());
        return SettingDataResult::Malformed;
    }
    *values = check.values;
    return SettingDataResult::Done;
}

SettingDataResult sendSettingValues(const SettingValues& values, std::string* why) {
    int failed = 0;
    std::string first;
    // failed++ runs only after a failed set, so `first` is filled once while later failures are
    // just counted. Values already accepted by the camera are not put back, so a CameraError can
    // leave the settings partly changed.
    for (size_t k = 0; k < fileOrder().size(); ++k)
        if (fileOrder()[k]->set(values[k]) != 0 && failed++ == 0) first = fileOrder()[k]->setter;
    if (failed) {
        tell(why, std::to_string(failed) + " camera writes failed, the first in " + first);
        return SettingDataResult::CameraError;
    }
    return SettingDataResult::Done;
}

SettingDataResult loadSettingDataFile(const std::string& path, std::string* why) {
    SettingValues values{};
    const SettingDataResult read = readSettingDataFile(path, &values, why);
    // A failed read returns its own result and reason before any setter is called.
    return read == SettingDataResult::Done ? sendSettingValues(values, why) : read;
}

}  // namespace zolparams
