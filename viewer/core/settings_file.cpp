// SPDX-License-Identifier: MIT
#include "core/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/file_replacement.h"

namespace zolviewer {
namespace {

// Reads two integers from an ini text and writes them back, working on the whole text in memory.
// Lookups and edits share one line scan that yields offsets into the caller's text; an edit
// splices at those offsets and copies the rest unchanged. Loading, parsing and the two edits run
// in that order, and the file is replaced only when the edits changed the text or nothing exists
// at its path.
constexpr size_t kMaxSettingsBytes = 1 << 20;  // a settings file is a few lines; never load more

// Carriage return counts as blank, so CRLF line ends drop out of trimmed names and values; line
// feed is left out because lines are already split at it.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

struct Line {
    size_t begin;  // offset of the line in the text
    size_t end;    // offset of its line break (or the text's end)
};

// A final line break adds no empty line, and a carriage return stays inside its line: "a\r\nb"
// gives 0..2 and 3..4.
std::vector<Line> splitLines(const std::string& text) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back({pos, nl});
        pos = nl + 1;
    }
    return lines;
}

// Section name of a "[name]" line, or nothing.
bool sectionOf(std::string_view line, std::string_view* name) {
    line = trim(line);
    if (line.empty() || line.front() != '[') return false;
    size_t close = line.find(']');
    // Without a closing bracket the name runs to the end of the line, so "[abc" names section abc.
    if (close == std::string_view::npos) close = line.size();
    *name = trim(line.substr(1, close - 1));
    return true;
}

// Key and value of a "key=value" line.
bool keyOf(std::string_view line, std::string_view* key, std::string_view* value) {
    // The first equals sign splits, so "a=b=c" has key a and value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    *key = trim(line.substr(0, eq));
    *value = trim(line.substr(eq + 1));
    return true;
}

struct KeyPlace {
    bool sectionFound = false;
    size_t sectionEnd = 0;  // offset just past the last non-empty line of the section
    bool keyFound = false;
    Line keyLine{};
    std::string_view value;
};

// The returned value is a view into the text, so the text must outlive it and stay unmodified.
KeyPlace findKey(const std::string& text, const std::string& section, const std::string& key) {
    KeyPlace place;
    bool inSection = false;
    for (const Line& l : splitLines(text)) {
        std::string_view line(text.data() + l.begin, l.end - l.begin);
        std::string_view name;
        if (sectionOf(line, &name)) {
            if (place.sectionFound) break;  // the first section of that name counts
            inSection = sameName(name, section);
            if (inSection) {
                place.sectionFound = true;
                place.sectionEnd = l.end;
            }
            continue;
        }
        if (!inSection) continue;
        // Blank lines don't move the end, so an added key lands before the gap that separates two
        // sections.
        if (!trim(line).empty()) place.sectionEnd = l.end;
        std::string_view k, v;
        // The first of duplicate keys wins; the scan still goes on, because the section's end is
        // needed too.
        if (!place.keyFound && keyOf(line, &k, &v) && sameName(k, key)) {
            place.keyFound = true;
            place.keyLine = l;
            place.value = v;
        }
    }
    return place;
}

bool usesCrLf(const std::string& text) {
    size_t nl = text.find('\n');
    return nl != std::string::npos && nl > 0 && text[nl - 1] == '\r';
}

bool readWhole(const std::string& path, std::string* out) {
    // Non-blocking, so that opening a FIFO with no writer returns at once and the file type check
    // can reject it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    char buf[65536];
    out->clear();
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out->append(buf, size_t(n));
        if (out->size() > kMaxSettingsBytes) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

// Replaces the file whole, so that a failed write never leaves a cut-off
// settings file behind. A settings file that cannot be written is not told.
void writeWhole(const std::string& path, const std::string& text) {
    zolcommon::FileReplacement::replace(path, text, nullptr);
}

}  // namespace

int profileInt(const std::string& text, const std::string& section, const std::string& key, int fallback) {
    KeyPlace place = findKey(text, section, key);
    if (!place.keyFound) return fallback;
    std::string_view v = place.value;
    // A value in matching quotes counts without them.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = trim(v.substr(1, v.size() - 2));
    if (v.empty()) return fallback;
    bool negative = false;
    if (v.front() == '+' || v.front() == '-') {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    // Unsigned arithmetic makes overflow wrap instead of being undefined: 4294967297 becomes 1.
    uint32_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') break;
        n = n * 10u + uint32_t(c - '0');
    }
    if (negative) n = 0u - n;
    return static_cast<int>(n);
}

std::string withProfileString(const std::string& text, const std::string& section, const std::string& key,
                              const std::string& value) {
    const char* eol = usesCrLf(text) ? "\r\n" : "\n";
    KeyPlace place = findKey(text, section, key);
    if (place.keyFound) {
        std::string_view line(text.data() + place.keyLine.begin, place.keyLine.end - place.keyLine.begin);
        size_t eq = line.find('=');
        // The line's range excludes the line feed but includes a carriage return, which must be
        // put back after the new value.
        bool cr = !line.empty() && line.back() == '\r';
        // Keeps the key as spelled, up to and including the equals sign; blanks after it go with
        // the old value, so "WindowMode = 1" set to 0 becomes "WindowMode =0".
        std::string out = text.substr(0, place.keyLine.begin + eq + 1);
        out += value;
        if (cr) out += '\r';
        out += text.substr(place.keyLine.end);
        return out;
    }
    if (place.sectionFound) {
        std::string out = text.substr(0, place.sectionEnd);
        if (place.sectionEnd >= text.size()) {  // the section's last line ends the text
            out += eol + key + "=" + value + eol;
            return out;
        }
        // With CRLF the text before this point already ends in a carriage return, so a bare line
        // feed completes that break. The new line's own carriage return then pairs with the line
        // feed that starts the remainder.
        out += '\n' + key + "=" + value;
        if (usesCrLf(text)) out += '\r';
        out += text.substr(place.sectionEnd);  // starts with the section's last line break
        return out;
    }
    std::string out = text;
    if (!out.empty() && out.back() != '\n') out += eol;
    out += "[" + section + "]" + eol + key + "=" + value + eol;
    return out;
}

ViewerSettings readViewerSettings(const std::string& directory) {
    std::string path = directory.empty() ? std::string(kSettingsFileName) : directory + "/" + kSettingsFileName;
    std::string text;
    bool readable = readWhole(path, &text);
    // An oversized file leaves its partial content behind; clearing it makes both settings fall
    // back to 0.
    if (!readable) text.clear();

    ViewerSettings s;
    s.windowMode = profileInt(text, kSettingsSection, "WindowMode", 0);
    s.expertMode = profileInt(text, kSettingsSection, "ExpertMode", 0);

    char number[16];
    std::string updated = text;
    std::snprintf(number, sizeof number, "%d", s.windowMode);
    // The second edit must start from this result, since the first may have shifted the offsets.
    updated = withProfileString(updated, kSettingsSection, "WindowMode", number);
    std::snprintf(number, sizeof number, "%d", s.expertMode);
    updated = withProfileString(updated, kSettingsSection, "ExpertMode", number);

    // A file too large or not a regular file is left alone rather than replaced.
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link counts as existing and is not
    // replaced.
    bool exists = ::lstat(path.c_str(), &st) == 0;
    if (readable ? updated != text : !exists) writeWhole(path, updated);
    return s;
}

}  // namespace zolviewer
