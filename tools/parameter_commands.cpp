// SPDX-License-Identifier: MIT
// The commands on single camera parameters: list, get, set. The parameters,
// their names, ranges and labels are the table of params/.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "params/camera_parameters.h"
#include "params/parameter_json.h"
#include "params/parameter_value.h"
#include "params/setting_data.h"
#include "zolctl_command.h"

namespace zolctl {
namespace {

using zolparams::CameraParameter;
using zolparams::Kind;
using zolparams::rangeText;

// On null the message has already gone to call.usage, so callers just return kUsageError.
const CameraParameter* namedParameter(const Invocation& call, const std::string& name) {
    const CameraParameter* p = zolparams::findParameter(name);
    if (!p) call.usage("no parameter named '" + name + "' (zolctl list shows them)");
    return p;
}

// How get shows a value: a list's item with its number, "Curve2 (2)", as
// list shows the two; otherwise the number alone.
std::string shownValue(const CameraParameter& p, int value) {
    // A Choice value whose text is empty falls back to the bare number, like the other kinds.
    const std::string item = p.kind == Kind::Choice ? p.valueText(value) : "";
    return item.empty() ? std::to_string(value) : item + " (" + std::to_string(value) + ")";
}

// The value set takes: a number, an item's text or nick, or what get printed
// ("Curve2 (2)": the item and its number must agree).
std::optional<int> valueToSet(const CameraParameter& p, const std::string& text, std::string* why) {
    // Searching from the end keeps an item whose own text contains " (" whole. For "Curve2 (2)"
    // open is 6 and the size 10: the item is the first 6 characters, the number the 10 - 6 - 3 = 1
    // character from position 8. The size test demands at least one character between the
    // parentheses.
    const size_t open = text.rfind(" (");
    if (p.kind == Kind::Choice && open != std::string::npos && text.size() > open + 3 && text.back() == ')') {
        const std::optional<int> item = zolparams::parseShownValue(p, text.substr(0, open));
        const std::optional<int> number = zolparams::parseShownValue(p, text.substr(open + 2, text.size() - open - 3));
        // Both halves are parsed on their own and must give the same value, so "Curve2 (3)" is
        // refused rather than one half silently winning.
        if (!item || !number || *item != *number) {
            *why = std::string(p.name) + ": '" + text + "' is not an item and its number; it takes " +
                   zolparams::acceptedText(p);
            return std::nullopt;
        }
        // The item part passes the same check as a value typed alone, so the combined form does
        // not get around it.
        return zolparams::checkedShownValue(p, text.substr(0, open), why);
    }
    // For kinds other than Choice the text is never split: "5 (5)" arrives here whole.
    return zolparams::checkedShownValue(p, text, why);
}

}  // namespace

int listCommand(const Invocation& call) {
    bool json = false, tableOnly = false;
    for (const std::string& a : call.args) {
        if (a == "--json")
            json = true;
        else if (a == "--table")
            tableOnly = true;
        else
            return call.usage("unknown option '" + a + "'");
    }
    // With --table nothing is read, so the list works without a camera.
    if (!tableOnly && !openCamera()) return kCameraError;
    int failed = 0;
    if (json) {
        // The failures are counted through the pointer, so both output forms share the exit check
        // below.
        std::printf("{\"parameters\": %s}\n", zolparams::parameterSetJson(!tableOnly, &failed).c_str());
    } else {
        for (const CameraParameter& p : zolparams::cameraParameters()) {
            int value = 0;
            const bool read = !tableOnly && p.read(&value).ok();
            // A failed read does not end the list: its row shows "?" and "(read failed)", and the
            // count turns the exit code into an error after the last row.
            if (!tableOnly && !read) ++failed;
            std::string items;
            // The numbers are the items' positions: A, B and C give "  (0=A 1=B 2=C)". Without
            // items the text stays empty.
            for (size_t i = 0; i < p.items.size(); ++i)
                items +=
                    (i ? " " : "  (") + std::to_string(i) + "=" + p.items[i] + (i + 1 == p.items.size() ? ")" : "");
            const std::string valueText = tableOnly ? "" : read ? std::to_string(value) : "?";
            const std::string label = tableOnly ? "" : read ? p.valueText(value) : "(read failed)";
            std::printf("%-24s %6s  %-14s %s%s\n", p.name, valueText.c_str(), label.c_str(), rangeText(p).c_str(),
                        items.c_str());
        }
    }
    if (failed) {
        complain(std::to_string(failed) + " parameters could not be read");
        return kCameraError;
    }
    return kSuccess;
}

int getCommand(const Invocation& call) {
    if (call.args.size() != 1) return call.usage("get takes one NAME");
    const CameraParameter* p = namedParameter(call, call.args[0]);
    if (!p) return kUsageError;
    // The name is looked up before the camera is opened, so a mistyped one is reported even with
    // no camera connected.
    if (!openCamera()) return kCameraError;
    int value = 0;
    const zolparams::LibraryResult result = p->read(&value);
    if (!result.ok()) {
        complain(std::string(p->getter) + " failed (result " + std::to_string(result.code()) + ")");
        return kCameraError;
    }
    std::printf("%s\n", shownValue(*p, value).c_str());
    return kSuccess;
}

int setCommand(const Invocation& call) {
    if (call.args.size() != 2) return call.usage("set takes NAME and VALUE");
    const CameraParameter* p = namedParameter(call, call.args[0]);
    if (!p) return kUsageError;
    std::string why;
    const std::optional<int> value = valueToSet(*p, call.args[1], &why);
    // The value is settled before the camera is opened, so a refused one never reaches p->write.
    if (!value) return call.usage(why);
    if (!openCamera()) return kCameraError;
    const zolparams::LibraryResult result = p->write(*value);
    if (!result.ok()) {
        complain(std::string(p->setter) + " failed (result " + std::to_string(result.code()) + ")");
        return kCameraError;
    }
    return kSuccess;
}

}  // namespace zolctl
