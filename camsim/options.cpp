// SPDX-License-Identifier: MIT
// Parsing of the simulated camera's option string ("fps=30,head=blank,...").
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "camera.h"

namespace camsim {
namespace {

// Strips spaces and tabs only, so a newline stays in the text. A blank string has no first
// character to keep and gives "", which the parser relies on to detect empty input and empty
// items.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Yields false so that a caller can store the message and leave in one return statement; a null
// `error` just drops the text.
bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

}  // namespace

// Works on a local copy holding the defaults, so `*out` keeps its old contents on failure. A
// repeated key is not an error: the later value replaces the earlier one.
bool parseOptions(const std::string& text, Options* out, std::string* error) {
    Options o;
    size_t pos = 0;
    // Blank text skips the loop and leaves the defaults. The `<=` lets a trailing comma be seen:
    // in "fps=30," the comma is at 6, pos becomes 7, equal to the size, and one more pass finds an
    // empty item and fails.
    while (!trim(text).empty() && pos <= text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        std::string item = trim(text.substr(pos, comma - pos));
        pos = comma + 1;
        if (item.empty())
            return fail(error,
                        "simulated camera options \"" + text + "\" contain an empty option (expected KEY=VALUE,...)");

        // Splits at the first '=', so a value such as a path may contain more of them, but never a
        // comma.
        size_t eq = item.find('=');
        if (eq == std::string::npos)
            return fail(error, "simulated camera option \"" + item + "\" has no value (expected KEY=VALUE)");
        std::string key = trim(item.substr(0, eq));
        std::string value = trim(item.substr(eq + 1));

        if (key == "fps") {
            // Digits only rules out signs and inner blanks, and the limit of four characters keeps
            // atoi within int. "0030" passes as 30, while "01000" is refused for its length.
            bool digits =
                !value.empty() && value.size() <= 4 && value.find_first_not_of("0123456789") == std::string::npos;
            int fps = digits ? std::atoi(value.c_str()) : 0;
            if (!digits || fps < 1 || fps > 1000)
                return fail(error, "simulated camera option fps=\"" + value +
                                       "\" is not a whole number of frames per second from 1 to 1000");
            o.fps = fps;
        } else if (key == "head") {
            if (value == "init")
                o.head = Options::Head::Init;
            else if (value == "blank")
                o.head = Options::Head::Blank;
            else if (value == "none")
                o.head = Options::Head::None;
            else
                return fail(error, "simulated camera option head=\"" + value + "\" is not one of init, blank, none");
        } else if (key == "present") {
            if (value.empty()) return fail(error, "simulated camera option present= needs a path");
            o.presentPath = value;
        } else if (key == "state") {
            if (value.empty()) return fail(error, "simulated camera option state= needs a folder");
            o.stateDir = value;
        } else if (key == "fpga") {
            std::string hex = value;
            // The prefix goes only when something follows it; a bare "0x" keeps its 'x' and fails
            // the digit check below.
            if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex = hex.substr(2);
            bool ok =
                !hex.empty() && hex.size() <= 4 && hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
            if (!ok)
                return fail(error, "simulated camera option fpga=\"" + value +
                                       "\" is not a hexadecimal word (1 to 4 hex digits, e.g. 0123 or 0x0210)");
            // Four hex digits give at most 0xFFFF, so the cast loses nothing; "0x0210" becomes
            // 528.
            o.fpgaVersion = uint16_t(std::strtoul(hex.c_str(), nullptr, 16));
        } else if (key == "scene") {
            // Both names select the same scene and differ only in `sceneStill`. Each branch sets
            // both fields, so "scene=still,scene=flat" leaves no stale flag behind.
            if (value == "moving" || value == "still") {
                o.scene = Scene::Moving;
                o.sceneStill = value == "still";
            } else if (value == "flat") {
                o.scene = Scene::Flat;
                o.sceneStill = false;
            } else {
                return fail(error, "simulated camera option scene=\"" + value + "\" is not one of moving, still, flat");
            }
        } else if (key == "serial") {
            // Letters, digits, '-', '_' and '.': it stands in device strings and listings.
            const bool ok = !value.empty() && value.size() <= kSerialLimit &&
                            value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                    "0123456789-_.") == std::string::npos;
            if (!ok)
                return fail(error, "simulated camera option serial=\"" + value +
                                       "\" is not 1 to " + std::to_string(kSerialLimit) +
                                       " letters, digits, '-', '_' or '.'");
            o.serial = value;
        } else {
            return fail(error, "unknown simulated camera option \"" + key +
                                   "\" (known: fps, head, present, state, fpga, scene, serial)");
        }
    }
    // The EEPROM images are kept in the state folder, created when missing.
    if (!o.stateDir.empty()) {
        std::error_code ec;
        // Reached only once every option has parsed, so a bad string creates no folder. The
        // error_code overloads report failure without throwing, and the directory check alone
        // decides the outcome.
        std::filesystem::create_directories(o.stateDir, ec);
        if (!std::filesystem::is_directory(o.stateDir, ec))
            return fail(error, "simulated camera state folder \"" + o.stateDir + "\" cannot be created");
    }
    // A null `out` still validates the text and creates the state folder.
    if (out) *out = o;
    return true;
}

}  // namespace camsim
